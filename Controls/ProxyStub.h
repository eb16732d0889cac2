#pragma once
// The proxy/stub code of the library's two dual interfaces, merged into the
// library: proxies that carry each call of IPageBridge and IDropZone to the
// apartment of the object they stand for, and their registration.
#include "platform/com/Interfaces.h"

// Announces (attach) or withdraws the proxies for the life of the library;
// false fails the load.
bool PrxDllMain(bool attach);
// S_OK while no proxy lives, else S_FALSE.
HRESULT PrxDllCanUnloadNow();
// The proxies are announced in the process, not made through a class
// object: every class gives CLASS_E_CLASSNOTAVAILABLE.
HRESULT PrxDllGetClassObject(REFCLSID clsid, REFIID riid, void** object);
// Writes (or removes) the interfaces' proxy/stub entries: Interface\{IID}
// with its ProxyStubClsid32, and the proxy/stub class.
HRESULT PrxDllRegisterServer();
HRESULT PrxDllUnregisterServer();
