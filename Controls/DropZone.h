#pragma once
// The drop-zone control: a window that a page places where the user may
// drop files and folders. Each drop raises, through the page's own
// recvMessage function, one "open_folders" event per dropped folder and
// then one "open_files" event with the dropped files. It takes no commands
// and does not talk to the engine. Everything runs on the page's thread.
#include <memory>

#include "Controls/DropTargetImpl.h"
#include "Controls/PageCallback.h"
#include "Controls/TavrimoAppLib.h"
#include "platform/com/ComObject.h"

namespace Json {
class Value;
}
namespace platform {
class Canvas;
}
class OleDropWindow;

class CDropZone : public ComObjectRoot,
                  public IDropZone,
                  public IControlWindow,
                  public ObjectWithSiteImpl<CDropZone>,
                  public ObjectSafetyImpl<CDropZone, INTERFACESAFE_FOR_UNTRUSTED_CALLER> {
 public:
  // The misc-status flags: recompose on resize, can't link inside, inside
  // out, activate when visible, set client site first.
  static constexpr DWORD kMiscStatus = 0x20191;

  CDropZone();
  ~CDropZone();

  static void LockModule();
  static void UnlockModule();
  void* FindInterface(REFIID riid);

  // IDispatch, answered from the type library's table.
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argError) override;

  // IDropZone.
  HRESULT put_recvMessage(IDispatchEx* newVal) override;

  // IControlWindow: makes the window (once) and registers the drop target
  // for it; E_FAIL without a display.
  HRESULT CreateControlWindow(HWND parent, const RECT* position, HWND* window) override;
  HRESULT DestroyControlWindow() override;

  // Draws the rectangle over bounds and the hint text at its centre.
  HRESULT OnDraw(platform::Canvas& canvas, const RECT& bounds);

  // One event to the page's function; dropped when none is set.
  void sendJson(const Json::Value& event);
  void onDrop(HDROP drop);

 private:
  // The drop target lives inside the control: whoever holds it besides the
  // control and its window's registration (the drag loop, for a drag) holds
  // the control too, and a drop holds it for its whole length. A page that
  // releases the control from inside a drop's event frees it only once the
  // drop is over and the drag loop has let go of the target.
  class DropTarget : public CIDropTargetImpl {
   public:
    explicit DropTarget(CDropZone* owner) : m_owner(owner) {}

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

    // Whether the window's registration holds a reference (set before
    // RegisterDragDrop, cleared before RevokeDragDrop).
    void setRegistered(bool registered) { m_registered = registered; }

   protected:
    void onDrop(HDROP drop) override { m_owner->onDrop(drop); }

   private:
    // The control's own reference and the registration's.
    ULONG ownRefs() const { return m_registered ? 2 : 1; }

    CDropZone* m_owner;
    bool m_registered = false;
    bool m_holdsOwner = false;
  };

  // The window's destruction: the drop target is revoked.
  void onWindowDestroyed(HWND window);

  DropTarget m_dropTarget;
  PageCallback m_recvMessage;
  std::unique_ptr<OleDropWindow> m_window;
};
