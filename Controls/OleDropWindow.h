#pragma once
// A control's window on this desktop, with the part of OLE drag and drop
// that the system does: each drag over the window goes to the drop target
// registered for it (RegisterDragDrop), with a data object that offers the
// dragged files as CF_HDROP; the window's destruction calls `destroyed`
// (the control revokes its target there). Page thread only.
#include <functional>
#include <memory>

#include "platform/com/Interfaces.h"
#include "platform/desktop/DropWindow.h"

class OleDropWindow : private platform::DropEvents {
 public:
  // Null without a display (or a parent that is not a window).
  static std::unique_ptr<OleDropWindow> Create(HWND parent, const RECT& position, platform::Painter painter,
                                               std::function<void(HWND)> destroyed);
  ~OleDropWindow() override;

  // Null once the window is gone.
  HWND handle() const;

 private:
  OleDropWindow() = default;

  unsigned dragEnter(const platform::DragInput& input) override;
  unsigned dragOver(const platform::DragInput& input) override;
  void dragLeave() override;
  bool drop(const platform::DragInput& input, const std::vector<std::string>& paths) override;
  void destroyed() override;

  std::unique_ptr<platform::DropWindow> m_window;
  std::function<void(HWND)> m_destroyed;
  HWND m_handle = nullptr;
};
