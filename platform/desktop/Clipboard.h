#pragma once
// The list of files that a file manager put on the clipboard ("Copy" of
// files). The default implementation reads the GTK 3 clipboard in the forms
// "x-special/gnome-copied-files" and "text/uri-list"; tests install a
// scripted one with SetClipboard. Called on the host's command thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/Dialogs.h"

namespace platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // Ok when the clipboard offers a file list, with its local paths
  // (file-system bytes, in the list's order, folders included, possibly
  // none); None when it offers no file list.
  virtual DesktopResult readFileList(std::vector<std::string>& paths) = 0;
};

// The local paths (file-system bytes) of a file list in one of the two
// forms ("x-special/gnome-copied-files" or "text/uri-list"): file URIs of
// this machine only, comments and blank lines skipped.
std::vector<std::string> FileListFromClipboardText(const std::string& form, const std::string& text);

// The clipboard the commands use.
Clipboard& CurrentClipboard();
// Replaces it (tests), while no command runs; an empty pointer restores
// the desktop's.
void SetClipboard(std::shared_ptr<Clipboard> clipboard);

}  // namespace platform
