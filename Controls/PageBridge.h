#pragma once
// The page-bridge control: the invisible object through which a page talks
// to the engine. The page sets recvMessage to its function and calls
// postMessage with one JSON command at a time; every answer and every
// engine event reaches the page's function on the page's thread.
//
// Delivery: an event sent on the page's thread is delivered at once, after
// what other threads queued before it; an event of any other thread is
// queued to the page's thread through the control's entry in the Global
// Interface Table, and its sender waits until the page has handled it. No
// lock is held while the page's function runs, so the function may send
// commands whose answers come at once. The engine's event sink reaches the
// control through a weak handle: a destroyed control receives nothing.
#include <memory>

#include "Controls/CommandHost.h"
#include "Controls/PageCallback.h"
#include "Controls/TavrimoAppLib.h"
#include "platform/com/ComObject.h"

class CPageBridge : public ComObjectRoot,
                    public IPageBridge,
                    public ObjectWithSiteImpl<CPageBridge>,
                    public ObjectSafetyImpl<CPageBridge, INTERFACESAFE_FOR_UNTRUSTED_CALLER>,
                    public CommandHost {
 public:
  CPageBridge();
  ~CPageBridge() override;

  static void LockModule();
  static void UnlockModule();
  void* FindInterface(REFIID riid);
  HRESULT FinalConstruct();

  // IDispatch, answered from the type library's table.
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argError) override;

  // IPageBridge.
  HRESULT postMessage(BSTR newVal) override;
  HRESULT FireRecvMessage(BSTR json) override;
  HRESULT get_Version(BSTR* val) override;
  HRESULT put_recvMessage(IDispatchEx* newVal) override;

  // The control's send operation and the engine's event sink; any thread.
  void send(const Json::Value& event) override;

  // What the event sink holds weakly; defined in PageBridge.cpp.
  struct Route;

 private:
  PageCallback m_recvMessage;
  DWORD m_gitCookie = 0;
  std::shared_ptr<Route> m_route;
  // The object registered in the Global Interface Table in the control's
  // place: it forwards to the control while the control lives.
  class Endpoint;
  Endpoint* m_endpoint = nullptr;
};
