/*
 * Supplies in-library proxies for IPageBridge and IDropZone. PrxDllMain registers one maker per
 * interface at load and revokes it at unload. Each proxy made carries its calls through call() to
 * the target in its owner apartment. A shared live count decides whether the library may unload.
 * Registration writes the interfaces' proxy/stub keys from a generated registrar script instead of
 * going through a class object.
 */
#include "Controls/ProxyStub.h"

#include <atomic>
#include <string>

#include "Controls/TavrimoAppLib.h"
#include "Controls/TavrimoAppModule.h"
#include "platform/com/GlobalInterfaceTable.h"
#include "platform/com/Marshal.h"

namespace {

// Each proxy's constructor raises this count and its destructor lowers it; PrxDllCanUnloadNow
// reports S_OK only at zero.
std::atomic<long> g_liveProxies{0};

// The proxy/stub class is named, as usual, after the first interface.
const CLSID& PSFactoryClsid() { return IID_IPageBridge; }

// What every proxy shares: the count that keeps the library loaded.
template <class I, const IID& Iid>
class CountedProxy : public com::Proxy<I, Iid> {
 public:
  CountedProxy(IUnknown* target, com::ApartmentRef owner) : com::Proxy<I, Iid>(target, std::move(owner)) {
    ++g_liveProxies;
  }
  ~CountedProxy() override { --g_liveProxies; }

  HRESULT GetTypeInfoCount(UINT* count) override {
    return this->call([&](I* t) { return t->GetTypeInfoCount(count); });
  }
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
    return this->call([&](I* t) { return t->GetTypeInfo(index, lcid, info); });
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    return this->call([&](I* t) { return t->GetIDsOfNames(riid, names, count, lcid, ids); });
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argError) override {
    // A function passed as an argument would have to cross apartments
    // itself; scripts call from the object's own apartment.
    if (params)
      for (UINT i = 0; i < params->cArgs; ++i)
        if (params->rgvarg[i].vt == VT_DISPATCH || params->rgvarg[i].vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
    // Reached only when no argument holds an interface pointer; every argument is checked first,
    // and a single VT_DISPATCH or VT_UNKNOWN fails the whole call with DISP_E_TYPEMISMATCH.
    return this->call([&](I* t) { return t->Invoke(id, riid, lcid, flags, params, result, exception, argError); });
  }
  // An interface pointer does not cross apartments here; clearing does.
  HRESULT put_recvMessage(IDispatchEx* newVal) override {
    // A function passed from another apartment is refused with E_NOTIMPL before anything crosses;
    // null still goes through, so another apartment can clear the property.
    if (newVal) return E_NOTIMPL;
    return this->call([](I* t) { return t->put_recvMessage(nullptr); });
  }
};

// Adds IPageBridge's own methods; put_recvMessage and the IDispatch methods come from
// CountedProxy.
class PageBridgeProxy final : public CountedProxy<IPageBridge, IID_IPageBridge> {
 public:
  using CountedProxy::CountedProxy;
  // The caller waits for each call, so its texts stay valid meanwhile.
  HRESULT postMessage(BSTR newVal) override {
    return call([&](IPageBridge* t) { return t->postMessage(newVal); });
  }
  HRESULT FireRecvMessage(BSTR json) override {
    return call([&](IPageBridge* t) { return t->FireRecvMessage(json); });
  }
  HRESULT get_Version(BSTR* val) override {
    return call([&](IPageBridge* t) { return t->get_Version(val); });
  }
};

// IDropZone gets nothing beyond CountedProxy's IDispatch methods and put_recvMessage.
class DropZoneProxy final : public CountedProxy<IDropZone, IID_IDropZone> {
 public:
  using CountedProxy::CountedProxy;
};

template <class P>
HRESULT MakeProxy(IUnknown* target, const com::ApartmentRef& owner, void** proxy) {
  *proxy = static_cast<IUnknown*>(new P(target, owner));
  return S_OK;
}

std::string Script() {
  const std::string ps = GuidToString(PSFactoryClsid());
  const auto entry = [&](const IID& iid, const char* name, int methods) {
    return "    '" + GuidToString(iid) + "' = s '" + name + "'\n    {\n      NumMethods = s '" +
           std::to_string(methods) + "'\n      ProxyStubClsid32 = s '" + ps + "'\n    }\n";
  };
  // NumMethods counts vtable slots: IUnknown's 3 and IDispatch's 4 make 7, plus 4 for IPageBridge
  // gives 11, and plus 1 (put_recvMessage) for IDropZone gives 8. NoRemove keeps the shared
  // Interface and CLSID keys when unregistering.
  return "HKCR\n{\n  NoRemove Interface\n  {\n" + entry(IID_IPageBridge, "IPageBridge", 11) +
         entry(IID_IDropZone, "IDropZone", 8) + "  }\n  NoRemove CLSID\n  {\n    '" + ps +
         "' = s 'PSFactoryBuffer'\n    {\n      InprocServer32 = s '%MODULE%'\n      {\n"
         "        val ThreadingModel = s 'Both'\n      }\n    }\n  }\n}\n";
}

HRESULT UpdateRegistry(bool doRegister) {
  // %MODULE% in the script is replaced by the library's own path.
  return com::UpdateRegistryFromScript(Script(), {{"MODULE", CTavrimoAppModule::instance().modulePath()}},
                                       doRegister);
}

}  // namespace

bool PrxDllMain(bool attach) {
  if (attach) {
    com::RegisterProxyMaker(IID_IPageBridge, MakeProxy<PageBridgeProxy>);
    com::RegisterProxyMaker(IID_IDropZone, MakeProxy<DropZoneProxy>);
  } else {
    com::RevokeProxyMaker(IID_IPageBridge);
    com::RevokeProxyMaker(IID_IDropZone);
  }
  return true;
}

HRESULT PrxDllCanUnloadNow() { return g_liveProxies == 0 ? S_OK : S_FALSE; }

HRESULT PrxDllGetClassObject(REFCLSID, REFIID, void** object) {
  // The out pointer is cleared when given, since there is no class object to return.
  if (object) *object = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT PrxDllRegisterServer() { return UpdateRegistry(true); }
HRESULT PrxDllUnregisterServer() { return UpdateRegistry(false); }
