#pragma once
// The modal file-open dialog and the folder browser of the desktop. The
// default implementation shows GTK 3 native choosers (through the desktop
// portal where one runs); tests install a scripted one with SetDialogs.
// Called on the host's command thread only. A dialog blocks that thread
// until the user closes it; without a display every call returns at once.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// What one call on the desktop (a dialog, the clipboard) gave.
enum class DesktopCode {
  Ok,         // something was chosen or read
  None,       // cancelled, or nothing of the kind offered
  NoDisplay,  // the process has no display to show it on
  Failed,     // the desktop refused; message says why
};

struct DesktopResult {
  DesktopCode code = DesktopCode::Ok;
  std::string message;  // for the log; empty for Ok
  bool ok() const { return code == DesktopCode::Ok; }
};

// One entry of the dialog's filter list: its description, the test that
// decides which names it shows, and the same set as case-insensitive glob
// patterns for choosers that take only patterns (the portal); a set that
// globs cannot express is left out of them. Texts are UTF-8.
struct FileFilterEntry {
  std::string description;
  std::function<bool(const std::string& name)> matches;
  std::vector<std::string> globs;
};

struct OpenFileRequest {
  std::vector<FileFilterEntry> filters;
  size_t filterIndex = 0;  // the entry selected at first
  std::string initialDir;  // UTF-8; empty: the chooser's own choice
  bool multiSelect = false;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Shows the file-open dialog. Ok with the chosen files' paths (file-system
  // bytes, in the order chosen, at least one).
  virtual DesktopResult openFiles(const OpenFileRequest& request, std::vector<std::string>& paths) = 0;

  // Shows the folder browser titled title (UTF-8). Ok with the chosen
  // folder's path (file-system bytes; empty when the choice has no local
  // path).
  virtual DesktopResult browseFolder(const std::string& title, std::string& path) = 0;
};

// The dialogs the commands use.
Dialogs& CurrentDialogs();
// Replaces them (tests), while no command runs; an empty pointer restores
// the desktop's.
void SetDialogs(std::shared_ptr<Dialogs> dialogs);

// Connects the process to the desktop's display on first use (DISPLAY or
// WAYLAND_DISPLAY); later calls reuse the connection. NoDisplay, with the
// reason, when there is none. Command thread only.
DesktopResult ConnectDisplay();

}  // namespace platform
