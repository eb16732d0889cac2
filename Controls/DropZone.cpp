/*
 * A drop-zone control that paints a hint box and accepts files and folders dropped on its window.
 * CreateControlWindow creates the window and registers the nested DropTarget with it. The window's
 * destruction callback revokes that registration. A drop reaches onDrop, which scans each folder
 * into its own event, collects the plain files into one "open_files" event, and sends every event
 * as UTF-8 JSON to the page's recvMessage function. DropTarget ties the control's lifetime to
 * outside references on the target.
 */
#include "Controls/DropZone.h"

#include <json/value.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "Controls/OleDropWindow.h"
#include "Controls/TavrimoAppModule.h"
#include "component/FolderScanner.h"
#include "component/PostItem.h"
#include "foundation/JsonText.h"
#include "foundation/StringUtil.h"
#include "platform/com/DragDrop.h"
#include "src/Biz/Log.h"

namespace {

const char kHint[] = "将文件或文件夹拖拽至此区域";

// A drive root's stand-in: the root folder however the path names it ("/",
// "//", "/..", "/usr/.."), decided on the folder the path leads to, since
// the system resolves "." and ".." in a path only as it walks it.
bool IsRoot(const std::wstring& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::equivalent(WideToUtf8(path), "/", ec);
}

bool IsFolder(const std::wstring& path) {
  std::error_code ec;
  return std::filesystem::is_directory(WideToUtf8(path), ec);
}

// Path index of a list, whole: read into the shell's 260 characters, and
// a path that fills them read again at its own length rather than cut.
std::u16string DroppedPath(HDROP drop, UINT index) {
  OLECHAR buffer[MAX_PATH];
  const UINT copied = DragQueryFileW(drop, index, buffer, MAX_PATH);
  // A path shorter than 259 characters fits with its NUL. One that fills the buffer (259
  // characters plus NUL) may have been cut, so it is read again at its full length.
  if (copied < MAX_PATH - 1) return std::u16string(buffer, copied);
  const UINT length = DragQueryFileW(drop, index, nullptr, 0);
  // The extra character leaves room for the NUL that DragQueryFileW writes; resize then keeps only
  // the characters it reports copied.
  std::u16string path(length + 1, u'\0');
  path.resize(DragQueryFileW(drop, index, path.data(), length + 1));
  return path;
}

}  // namespace

ULONG CDropZone::DropTarget::AddRef() {
  const ULONG refs = CIDropTargetImpl::AddRef();
  // Counts beyond the control's own reference and the registration's belong to outsiders. Example:
  // registered, so 2 refs; the drag loop adds one to make 3, which is above 2, so the control
  // takes one reference on its owner. It takes it only once, however many outsiders join.
  if (!m_holdsOwner && refs > ownRefs()) {
    m_holdsOwner = true;
    static_cast<IDropZone*>(m_owner)->AddRef();
  }
  return refs;
}

ULONG CDropZone::DropTarget::Release() {
  const ULONG refs = CIDropTargetImpl::Release();
  // The owner's reference goes when the count drops back to the control's own references, e.g.
  // from 3 to 2 while registered.
  if (m_holdsOwner && refs <= ownRefs()) {
    m_holdsOwner = false;
    static_cast<IDropZone*>(m_owner)->Release();  // may free the control and this target: the last step
  }
  return refs;
}

HRESULT CDropZone::DropTarget::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
  // Holds the target, and through it the control, for the whole drop, even if the page releases
  // the control from its event.
  AddRef();
  const HRESULT hr = CIDropTargetImpl::Drop(data, keyState, point, effect);
  Release();
  return hr;
}

CDropZone::CDropZone() : m_dropTarget(this) {}

// The window goes first, so its destruction callback can clear and revoke the drop target while
// every member still exists.
CDropZone::~CDropZone() { m_window.reset(); }

void CDropZone::LockModule() { CTavrimoAppModule::instance().Lock(); }
void CDropZone::UnlockModule() { CTavrimoAppModule::instance().Unlock(); }

void* CDropZone::FindInterface(REFIID riid) {
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IDropZone) return static_cast<IDropZone*>(this);
  if (riid == IID_IControlWindow) return static_cast<IControlWindow*>(this);
  if (riid == IID_IObjectWithSite) return static_cast<IObjectWithSite*>(this);
  if (riid == IID_IObjectSafety) return static_cast<IObjectSafety*>(this);
  return nullptr;
}

// Names and DISPIDs come from the type library's table.
HRESULT CDropZone::GetTypeInfoCount(UINT* count) { return com::DispNoTypeInfoCount(count); }
HRESULT CDropZone::GetTypeInfo(UINT, LCID, ITypeInfo** info) { return com::DispNoTypeInfo(info); }

HRESULT CDropZone::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  return com::DispGetIDsOfNames(kDropZoneDispatch, names, count, ids);
}

HRESULT CDropZone::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                          UINT* argError) {
  const DispatchMember* member = nullptr;
  VARIANT arg;
  HRESULT hr = com::DispCheckInvoke(kDropZoneDispatch, id, riid, flags, params, &member, &arg, argError);
  if (FAILED(hr)) return hr;
  // After the table check has accepted the call, its argument goes to put_recvMessage as the
  // page's function.
  return com::DispPutDispatchEx(arg, argError, [this](IDispatchEx* f) { return put_recvMessage(f); });
}

HRESULT CDropZone::put_recvMessage(IDispatchEx* newVal) {
  m_recvMessage.set(newVal);
  return S_OK;
}

HRESULT CDropZone::CreateControlWindow(HWND parent, const RECT* position, HWND* window) {
  if (!position) return E_POINTER;
  // The window is created only if there is none or its handle is gone; a second call just reports
  // the existing handle.
  if (!m_window || !m_window->handle()) {
    m_window = OleDropWindow::Create(
        parent, *position,
        [this](platform::Canvas& canvas, int width, int height) { OnDraw(canvas, {0, 0, width, height}); },
        [this](HWND window) { onWindowDestroyed(window); });
    if (!m_window) return E_FAIL;
    // Set before RegisterDragDrop, because registration adds a reference. With ownRefs still 1,
    // that count of 2 would look like an outsider and take a reference on the control.
    m_dropTarget.setRegistered(true);
    if (FAILED(RegisterDragDrop(m_window->handle(), &m_dropTarget))) m_dropTarget.setRegistered(false);
  }
  if (window) *window = m_window->handle();
  return S_OK;
}

HRESULT CDropZone::DestroyControlWindow() {
  m_window.reset();
  return S_OK;
}

void CDropZone::onWindowDestroyed(HWND window) {
  m_dropTarget.setRegistered(false);
  RevokeDragDrop(window);
}

HRESULT CDropZone::OnDraw(platform::Canvas& canvas, const RECT& bounds) {
  canvas.rectangle(bounds.left, bounds.top, bounds.right, bounds.bottom);
  canvas.setTextAlign(platform::Canvas::kAlignCenter | platform::Canvas::kAlignBaseline);
  // The hint is centred horizontally, with its baseline on the vertical middle. Example: bounds
  // 0,0,200,100 put it at (100, 50).
  canvas.textOut((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2, kHint);
  return S_OK;
}

void CDropZone::sendJson(const Json::Value& event) {
  // Drops happen on the page's thread, the thread of the function.
  m_recvMessage.callWithUtf8(WriteJson(event));
}

void CDropZone::onDrop(HDROP drop) {
  // The index 0xFFFFFFFF asks DragQueryFileW for the number of dropped paths rather than a path.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
  Json::Value files(Json::arrayValue);
  for (UINT i = 0; i < count; ++i) {
    // The UTF-16 path goes to UTF-8 and then to the wide form that the rest of the code uses.
    const std::wstring path = Utf8ToWide(com::Utf8FromUtf16(DroppedPath(drop, i)));
    // A drive root is neither scanned nor listed.
    if (IsRoot(path)) continue;
    if (IsFolder(path)) {
      FolderScanner scanner;
      scanner.scan(path, 0);  // no file-count limit
      Json::Value event(Json::objectValue);
      scanner.toJson(event);
      // Each folder's event goes out at once, before the single file-list event that follows the
      // loop.
      sendJson(event);
      continue;
    }
    // Listed whatever its size: the limits apply when the page checks or
    // uploads it.
    PostItem item;
    item.setPath(path);
    Json::Value record(Json::objectValue);
    item.toJson(record);
    files.append(record);
  }
  // A drop of only folders or roots sends no "open_files" event.
  if (files.empty()) return;
  Json::Value event(Json::objectValue);
  event["name"] = "open_files";
  event["files"] = files;
  sendJson(event);
}
