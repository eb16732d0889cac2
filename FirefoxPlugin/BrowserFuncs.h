#pragma once
// The browser's function table, stored once by NP_Initialize, and the calls
// the plug-in makes through it. Every call but PluginThreadAsyncCall belongs
// on the browser's main thread; that one is for any thread.
#include <cstdint>

#include "FirefoxPlugin/NpapiTypes.h"

namespace npapi {

// NPERR_NO_ERROR and stores the table; NPERR_INVALID_FUNCTABLE_ERROR for
// no table or one too short to hold the slots we call;
// NPERR_INCOMPATIBLE_VERSION_ERROR for a major version other than 0.
NPError StoreBrowserFuncs(NPNetscapeFuncs* funcs);
// Forgets the table (at shutdown); later calls do nothing.
void ForgetBrowserFuncs();

void* MemAlloc(uint32_t size);
void MemFree(void* ptr);
// The page's window object, with one reference for the caller; null when
// the browser has none.
NPObject* WindowObject(NPP instance);
NPIdentifier StringIdentifier(const char* name);
// The object held by a property of an object, with one reference for the
// caller; null when the property is missing or not an object.
NPObject* ObjectProperty(NPP instance, NPObject* object, NPIdentifier name);
NPObject* CreateObject(NPP instance, NPClass* objectClass);
NPObject* RetainObject(NPObject* object);
void ReleaseObject(NPObject* object);
bool InvokeDefault(NPP instance, NPObject* object, const NPVariant* args, uint32_t argCount,
                   NPVariant* result);
void ReleaseVariantValue(NPVariant* variant);
// Asks for fn(userData) on the browser's main thread; false when no
// browser table is stored.
bool PluginThreadAsyncCall(NPP instance, void (*fn)(void*), void* userData);

}  // namespace npapi
