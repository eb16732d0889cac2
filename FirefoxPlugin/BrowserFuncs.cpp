/*
 * Keeps the browser's function table in one atomic pointer and wraps each browser call the plug-in
 * makes. StoreBrowserFuncs checks the table's major version and size before publishing it with
 * release ordering. Each wrapper loads it with acquire ordering and also checks its own slot.
 * After ForgetBrowserFuncs, or with that slot null, a wrapper skips the call and gives back null,
 * false, or its input unchanged.
 */
#include "FirefoxPlugin/BrowserFuncs.h"

#include <atomic>
#include <cstddef>

namespace npapi {

namespace {

// Written on the main thread at start and shutdown, read by engine threads
// that post events.
std::atomic<const NPNetscapeFuncs*> g_browser{nullptr};

// A table must reach at least to the last slot we call.
constexpr size_t kNeededSize = offsetof(NPNetscapeFuncs, pluginthreadasynccall) + sizeof(void*);

// Acquire pairs with the release stores, so a thread that sees the pointer also sees the writes
// made before it was stored.
const NPNetscapeFuncs* Browser() { return g_browser.load(std::memory_order_acquire); }

}  // namespace

NPError StoreBrowserFuncs(NPNetscapeFuncs* funcs) {
  if (!funcs) return NPERR_INVALID_FUNCTABLE_ERROR;
  // The high byte of version is the major number: 0x001B (0.27) passes, while 0x011B has major 1
  // and is refused.
  if ((funcs->version >> 8) != NP_VERSION_MAJOR) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  // size counts bytes, and reading pluginthreadasynccall from a shorter table would go past its
  // end.
  if (funcs->size < kNeededSize) return NPERR_INVALID_FUNCTABLE_ERROR;
  g_browser.store(funcs, std::memory_order_release);
  return NPERR_NO_ERROR;
}

void ForgetBrowserFuncs() { g_browser.store(nullptr, std::memory_order_release); }

void* MemAlloc(uint32_t size) {
  const NPNetscapeFuncs* b = Browser();
  return b && b->memalloc ? b->memalloc(size) : nullptr;
}

void MemFree(void* ptr) {
  const NPNetscapeFuncs* b = Browser();
  if (b && b->memfree && ptr) b->memfree(ptr);
}

NPObject* WindowObject(NPP instance) {
  const NPNetscapeFuncs* b = Browser();
  NPObject* window = nullptr;
  if (!b || !b->getvalue || b->getvalue(instance, NPNVWindowNPObject, &window) != NPERR_NO_ERROR)
    return nullptr;
  return window;
}

NPIdentifier StringIdentifier(const char* name) {
  const NPNetscapeFuncs* b = Browser();
  return b && b->getstringidentifier ? b->getstringidentifier(name) : nullptr;
}

NPObject* ObjectProperty(NPP instance, NPObject* object, NPIdentifier name) {
  const NPNetscapeFuncs* b = Browser();
  if (!b || !b->getproperty || !object || !name) return nullptr;
  NPVariant value;
  value.type = NPVariantType_Void;
  if (!b->getproperty(instance, object, name, &value)) return nullptr;
  if (value.type == NPVariantType_Object) return value.value.objectValue;  // its reference is ours
  // A string or other non-object value still owns browser memory, so it is released before null is
  // returned.
  ReleaseVariantValue(&value);
  return nullptr;
}

NPObject* CreateObject(NPP instance, NPClass* objectClass) {
  const NPNetscapeFuncs* b = Browser();
  return b && b->createobject ? b->createobject(instance, objectClass) : nullptr;
}

NPObject* RetainObject(NPObject* object) {
  const NPNetscapeFuncs* b = Browser();
  // Without a table or slot the object comes back unchanged and unretained.
  return b && b->retainobject && object ? b->retainobject(object) : object;
}

void ReleaseObject(NPObject* object) {
  const NPNetscapeFuncs* b = Browser();
  if (b && b->releaseobject && object) b->releaseobject(object);
}

bool InvokeDefault(NPP instance, NPObject* object, const NPVariant* args, uint32_t argCount,
                   NPVariant* result) {
  const NPNetscapeFuncs* b = Browser();
  return b && b->invokeDefault && b->invokeDefault(instance, object, args, argCount, result);
}

void ReleaseVariantValue(NPVariant* variant) {
  const NPNetscapeFuncs* b = Browser();
  if (b && b->releasevariantvalue) b->releasevariantvalue(variant);
}

bool PluginThreadAsyncCall(NPP instance, void (*fn)(void*), void* userData) {
  const NPNetscapeFuncs* b = Browser();
  // True only means the request was handed over, because the browser's call returns nothing about
  // whether fn will run.
  if (!b || !b->pluginthreadasynccall) return false;
  b->pluginthreadasynccall(instance, fn, userData);
  return true;
}

}  // namespace npapi
