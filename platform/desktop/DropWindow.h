#pragma once
// A window that takes drops of files (text/uri-list: local file URIs,
// percent-decoded to file-system paths) and paints itself through a small
// drawing surface; and the top-level window a host shows such windows in.
// GTK 3 stays inside. Everything runs on the thread that made the windows
// (the host's page thread), which must pump PumpDesktopEvents.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The key and button state of a drag, in the bits that drop targets know
// (left 0x1, right 0x2, Shift 0x4, Ctrl 0x8, middle 0x10, Alt 0x20), and
// the effects the drag's source allows (copy 1, move 2, link 4).
struct DragInput {
  unsigned keys = 0;
  unsigned allowed = 0;
  int x = 0;
  int y = 0;
  bool offersFileList = false;
};

class DropEvents {
 public:
  virtual ~DropEvents() = default;
  // The effect to show (0 none, 1 copy, 2 move, 4 link).
  virtual unsigned dragEnter(const DragInput& input) = 0;
  virtual unsigned dragOver(const DragInput& input) = 0;
  virtual void dragLeave() = 0;
  // The drop, with the dropped local paths (file-system bytes; none when the
  // drag carried no file list). True when it was taken. A drop never asks
  // the source to delete what it dragged.
  virtual bool drop(const DragInput& input, const std::vector<std::string>& paths) = 0;
  // The window is being destroyed (also with its parent).
  virtual void destroyed() = 0;
};

// Drawing as a device context does it: a black pen and a white brush.
class Canvas {
 public:
  static constexpr unsigned kAlignCenter = 6;
  static constexpr unsigned kAlignBaseline = 24;

  virtual ~Canvas() = default;
  // The rectangle's outline with the pen, its inside with the brush
  // (right and bottom edges excluded).
  virtual void rectangle(int left, int top, int right, int bottom) = 0;
  // Where textOut places its point: kAlignCenter | kAlignBaseline puts the
  // text's horizontal middle and its baseline there; 0 its top left.
  virtual void setTextAlign(unsigned align) = 0;
  virtual void textOut(int x, int y, const std::string& utf8) = 0;
};

using Painter = std::function<void(Canvas& canvas, int width, int height)>;

class DropWindow {
 public:
  // A child window of parent (a HostWindow's handle) at x, y of size w x h,
  // shown; null without a display. events must outlive the window.
  static std::unique_ptr<DropWindow> Create(void* parent, int x, int y, int w, int h, DropEvents* events,
                                            Painter painter);
  virtual ~DropWindow() = default;  // destroys the window if it still exists
  // The window's handle; null once it is destroyed.
  virtual void* handle() const = 0;
};

class HostWindow {
 public:
  // A shown top-level window of size w x h at the screen's top left; null
  // without a display.
  static std::unique_ptr<HostWindow> Create(const std::string& title, int w, int h);
  virtual ~HostWindow() = default;
  // The parent handle for DropWindow::Create.
  virtual void* handle() const = 0;
  // Where the window's inside begins on the screen.
  virtual void screenOrigin(int& x, int& y) const = 0;
};

// Handles the desktop's pending events (input, drags, painting): the
// host's message loop does this between its other work.
void PumpDesktopEvents();

}  // namespace platform
