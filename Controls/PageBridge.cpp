#include "Controls/PageBridge.h"

#include <atomic>

#include "Controls/TavrimoAppModule.h"
#include "component/TaskMgr.h"
#include "foundation/JsonText.h"
#include "platform/com/Apartment.h"
#include "platform/com/RefCounted.h"
#include "src/Biz/Log.h"

// The road of one event to the page: the control's entry in the Global
// Interface Table and the page's apartment. Shared with the event sink,
// which holds it weakly.
struct CPageBridge::Route {
  std::atomic<DWORD> cookie{0};
  com::ApartmentRef page;

  void deliver(const Json::Value& event) const {
    const std::string text = WriteJson(event);
    // Counted: on the page's thread COM already runs.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IGlobalInterfaceTable* git = nullptr;
    IPageBridge* bridge = nullptr;
    HRESULT hr = CTavrimoAppModule::instance().GetGITPtr(&git);
    if (SUCCEEDED(hr)) {
      hr = git->GetInterfaceFromGlobal(cookie, IID_IPageBridge, reinterpret_cast<void**>(&bridge));
      git->Release();
    }
    if (FAILED(hr)) {
      // Shown in a message box once; a box would stop whatever thread
      // raised the event, so it goes to the log.
      LOG_DEBUG("从全局GIT中获取指针失败" << " (sendJson " << hr << ")");
    } else {
      // On the page's thread the events that other threads queued first go
      // first; elsewhere the call queues this one behind them and waits.
      if (com::IsCurrent(page)) com::PumpMessages();
      BSTR json = com::BstrFromUtf8(text);
      if (json) bridge->FireRecvMessage(json);
      SysFreeString(json);
      bridge->Release();
    }
    CoUninitialize();
  }
};

class CPageBridge::Endpoint final : public com::RefCounted<IPageBridge, IID_IDispatch, IID_IPageBridge> {
 public:
  explicit Endpoint(CPageBridge* control) : m_control(control) { CTavrimoAppModule::instance().EndpointCreated(); }

  // Page thread: the control is going.
  void disconnect() { m_control = nullptr; }

  HRESULT GetTypeInfoCount(UINT* count) override {
    return m_control ? m_control->GetTypeInfoCount(count) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
    return m_control ? m_control->GetTypeInfo(index, lcid, info) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    return m_control ? m_control->GetIDsOfNames(riid, names, count, lcid, ids) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argError) override {
    return m_control ? m_control->Invoke(id, riid, lcid, flags, params, result, exception, argError)
                     : CO_E_OBJNOTCONNECTED;
  }
  HRESULT postMessage(BSTR newVal) override { return m_control ? m_control->postMessage(newVal) : CO_E_OBJNOTCONNECTED; }
  // A control that is gone receives nothing.
  HRESULT FireRecvMessage(BSTR json) override { return m_control ? m_control->FireRecvMessage(json) : S_OK; }
  HRESULT get_Version(BSTR* val) override { return m_control ? m_control->get_Version(val) : CO_E_OBJNOTCONNECTED; }
  HRESULT put_recvMessage(IDispatchEx* newVal) override {
    return m_control ? m_control->put_recvMessage(newVal) : CO_E_OBJNOTCONNECTED;
  }

 private:
  ~Endpoint() override { CTavrimoAppModule::instance().EndpointDestroyed(); }

  CPageBridge* m_control;
};

CPageBridge::CPageBridge() = default;

CPageBridge::~CPageBridge() {
  m_route.reset();
  if (m_endpoint) m_endpoint->disconnect();
  if (m_gitCookie != 0) {
    IGlobalInterfaceTable* git = nullptr;
    if (SUCCEEDED(CTavrimoAppModule::instance().GetGITPtr(&git))) {
      git->RevokeInterfaceFromGlobal(m_gitCookie);
      git->Release();
    }
  }
  if (m_endpoint) m_endpoint->Release();
}

void CPageBridge::LockModule() { CTavrimoAppModule::instance().Lock(); }
void CPageBridge::UnlockModule() { CTavrimoAppModule::instance().Unlock(); }

void* CPageBridge::FindInterface(REFIID riid) {
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IPageBridge) return static_cast<IPageBridge*>(this);
  if (riid == IID_IObjectWithSite) return static_cast<IObjectWithSite*>(this);
  if (riid == IID_IObjectSafety) return static_cast<IObjectSafety*>(this);
  return nullptr;
}

HRESULT CPageBridge::FinalConstruct() {
  m_route = std::make_shared<Route>();
  m_route->page = com::CurrentApartment();
  registerCommands();

  IGlobalInterfaceTable* git = nullptr;
  HRESULT hr = CTavrimoAppModule::instance().GetGITPtr(&git);
  if (FAILED(hr)) return hr;
  m_endpoint = new Endpoint(this);
  hr = git->RegisterInterfaceInGlobal(static_cast<IPageBridge*>(m_endpoint), IID_IPageBridge, &m_gitCookie);
  git->Release();
  if (FAILED(hr)) return hr;
  m_route->cookie = m_gitCookie;

  // The newest control takes every engine event of the process; only once
  // nothing can fail any more, so that a control that is never made leaves
  // the events with the one that had them.
  std::weak_ptr<Route> route = m_route;
  TaskMgr::instance().setEventSink([route](Json::Value& event) {
    if (const auto r = route.lock()) r->deliver(event);
  });
  return S_OK;
}

// Names and DISPIDs come from the type library's table.
HRESULT CPageBridge::GetTypeInfoCount(UINT* count) { return com::DispNoTypeInfoCount(count); }
HRESULT CPageBridge::GetTypeInfo(UINT, LCID, ITypeInfo** info) { return com::DispNoTypeInfo(info); }

HRESULT CPageBridge::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  return com::DispGetIDsOfNames(kPageBridgeDispatch, names, count, ids);
}

HRESULT CPageBridge::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO*, UINT* argError) {
  const DispatchMember* member = nullptr;
  VARIANT arg;
  HRESULT hr = com::DispCheckInvoke(kPageBridgeDispatch, id, riid, flags, params, &member, &arg, argError);
  if (FAILED(hr)) return hr;
  switch (member->id) {
    case DISPID_postMessage:
      return postMessage(arg.bstrVal);
    case DISPID_FireRecvMessage:
      return FireRecvMessage(arg.bstrVal);
    case DISPID_Version: {
      BSTR version = nullptr;
      hr = get_Version(result ? &version : nullptr);
      if (SUCCEEDED(hr) && result) {
        VariantInit(result);
        result->vt = VT_BSTR;
        result->bstrVal = version;
      }
      return hr;
    }
    case DISPID_PageBridge_recvMessage:
      return com::DispPutDispatchEx(arg, argError, [this](IDispatchEx* f) { return put_recvMessage(f); });
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

HRESULT CPageBridge::postMessage(BSTR newVal) {
  dispatch(com::Utf8FromBstr(newVal));
  return S_OK;
}

HRESULT CPageBridge::FireRecvMessage(BSTR json) {
  m_recvMessage.call(json);
  return S_OK;
}

HRESULT CPageBridge::get_Version(BSTR* val) {
  if (!val) return S_OK;
  *val = com::BstrFromUtf8(kFileVersion);
  return *val ? S_OK : E_OUTOFMEMORY;
}

HRESULT CPageBridge::put_recvMessage(IDispatchEx* newVal) {
  m_recvMessage.set(newVal);
  return S_OK;
}

void CPageBridge::send(const Json::Value& event) {
  if (m_route) m_route->deliver(event);
}
