#pragma once
// The process's Global Interface Table and the marshalling behind it. A
// registered interface is kept, with one reference, together with the
// apartment of the thread that registered it. Fetched in that apartment it
// is the object itself; fetched in another it is a proxy made by the proxy
// maker registered for its interface, whose calls run in the owner's
// apartment (see Apartment.h). An interface without a proxy maker cannot
// leave its apartment.
#include <functional>

#include "platform/com/Apartment.h"
#include "platform/com/Interfaces.h"

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// Only the standard Global Interface Table is made here (the process's one
// table, with one more reference); any other class gives
// REGDB_E_CLASSNOTREG: this desktop loads no server through the registry.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object);

namespace com {

// Makes a proxy for target (an interface of type iid living in owner) and
// stores it, with one reference, in *proxy. The maker takes over the one
// reference on target that it is given, also when it fails; the proxy
// releases it in the owner's apartment.
using ProxyMaker = std::function<HRESULT(IUnknown* target, const ApartmentRef& owner, void** proxy)>;

// The proxy/stub code of a module announces the interfaces it marshals for
// the life of the module; a later registration of an interface replaces an
// earlier one.
void RegisterProxyMaker(REFIID iid, ProxyMaker maker);
void RevokeProxyMaker(REFIID iid);

}  // namespace com
