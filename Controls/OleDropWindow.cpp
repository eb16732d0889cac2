/*
 * Wraps a platform drop window whose drag callbacks land in this object and passes each one to the
 * OLE drop target registered for the window's handle. The target is looked up anew in each
 * callback and released before returning. The target starts from the allowed effects and may
 * narrow them. Only drop puts the dragged paths, in UTF-16, into the data object. When the window
 * goes, the destroyed callback gets the handle and the handle is then cleared.
 */
#include "Controls/OleDropWindow.h"

#include "foundation/StringUtil.h"
#include "platform/TextCodec.h"
#include "platform/com/DragDrop.h"
#include "src/Biz/Log.h"

namespace {

POINTL PointOf(const platform::DragInput& input) { return {input.x, input.y}; }

// The dragged paths as the list carries them (UTF-16). A path that is not
// UTF-8 cannot be written so without being garbled: it is left out.
std::vector<std::u16string> ListPaths(const std::vector<std::string>& paths) {
  std::vector<std::u16string> list;
  for (const std::string& p : paths) {
    if (platform::IsValidUtf8(p))
      list.push_back(com::Utf16FromUtf8(p));
    else
      LOG_DEBUG("路径不是UTF-8，已跳过：" << PrintableBytes(p));
  }
  return list;
}

}  // namespace

std::unique_ptr<OleDropWindow> OleDropWindow::Create(HWND parent, const RECT& position, platform::Painter painter,
                                                     std::function<void(HWND)> destroyed) {
  // The window gets this object as its event receiver; if creation fails, the unique_ptr deletes
  // the object and null is returned.
  std::unique_ptr<OleDropWindow> window(new OleDropWindow());
  window->m_destroyed = std::move(destroyed);
  window->m_window = platform::DropWindow::Create(parent, position.left, position.top,
                                                  position.right - position.left,
                                                  position.bottom - position.top, window.get(), std::move(painter));
  if (!window->m_window) return nullptr;
  window->m_handle = static_cast<HWND>(window->m_window->handle());
  return window;
}

// The window is reset explicitly so that, if its teardown reports back through destroyed(),
// m_destroyed and m_handle are still alive; member order alone would destroy those first.
OleDropWindow::~OleDropWindow() { m_window.reset(); }

HWND OleDropWindow::handle() const { return m_handle; }

unsigned OleDropWindow::dragEnter(const platform::DragInput& input) {
  IDropTarget* target = com::RegisteredDropTarget(m_handle);
  if (!target) return DROPEFFECT_NONE;
  // The entering data object says whether a file list is offered but carries no paths; the paths
  // come only with drop.
  IDataObject* data = com::MakeFileDropData(input.offersFileList, {});
  DWORD effect = input.allowed;
  target->DragEnter(data, input.keys, PointOf(input), &effect);
  data->Release();
  target->Release();
  return effect;
}

unsigned OleDropWindow::dragOver(const platform::DragInput& input) {
  IDropTarget* target = com::RegisteredDropTarget(m_handle);
  if (!target) return DROPEFFECT_NONE;
  DWORD effect = input.allowed;
  target->DragOver(input.keys, PointOf(input), &effect);
  target->Release();
  return effect;
}

void OleDropWindow::dragLeave() {
  if (IDropTarget* target = com::RegisteredDropTarget(m_handle)) {
    target->DragLeave();
    target->Release();
  }
}

bool OleDropWindow::drop(const platform::DragInput& input, const std::vector<std::string>& paths) {
  IDropTarget* target = com::RegisteredDropTarget(m_handle);
  if (!target) return false;
  IDataObject* data = com::MakeFileDropData(input.offersFileList, ListPaths(paths));
  DWORD effect = input.allowed;
  const HRESULT hr = target->Drop(data, input.keys, PointOf(input), &effect);
  data->Release();
  target->Release();
  // Only S_OK counts as accepted; S_FALSE or a failure from the target gives false.
  return hr == S_OK;
}

void OleDropWindow::destroyed() {
  if (m_destroyed) m_destroyed(m_handle);
  m_handle = nullptr;
}
