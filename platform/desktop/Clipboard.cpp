#include "platform/desktop/Clipboard.h"

#include <gtk/gtk.h>

#include <cstring>
#include <mutex>

namespace platform {
namespace {

// The forms in which file managers copy files, in order of preference:
// GNOME's ("copy" or "cut", then one URI a line) and the standard URI list.
const char kGnomeCopiedFiles[] = "x-special/gnome-copied-files";
const char kUriList[] = "text/uri-list";

std::mutex& InstalledLock() {
  static std::mutex m;
  return m;
}

std::shared_ptr<Clipboard>& Installed() {
  static std::shared_ptr<Clipboard> clipboard;
  return clipboard;
}

// The lines of text without their line ends (LF or CRLF); empty lines kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

class DesktopClipboard : public Clipboard {
 public:
  DesktopResult readFileList(std::vector<std::string>& paths) override {
    paths.clear();
    DesktopResult r = ConnectDisplay();
    if (!r.ok()) return r;
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // Both waits run GTK's loop until the owner answers; GTK gives up on an
    // owner that stays silent.
    GdkAtom* targets = nullptr;
    gint count = 0;
    if (!gtk_clipboard_wait_for_targets(clipboard, &targets, &count))
      return {DesktopCode::None, "the clipboard is empty"};
    const GdkAtom gnome = gdk_atom_intern_static_string(kGnomeCopiedFiles);
    const GdkAtom uriList = gdk_atom_intern_static_string(kUriList);
    GdkAtom chosen = GDK_NONE;
    for (gint i = 0; i < count; ++i) {
      if (targets[i] == gnome) chosen = gnome;
      if (targets[i] == uriList && chosen == GDK_NONE) chosen = uriList;
    }
    g_free(targets);
    if (chosen == GDK_NONE) return {DesktopCode::None, "the clipboard holds no file list"};

    GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, chosen);
    if (!data) return {DesktopCode::Failed, "the clipboard's file list cannot be read"};
    const guchar* bytes = gtk_selection_data_get_data(data);
    const gint length = gtk_selection_data_get_length(data);
    const std::string text =
        bytes && length > 0 ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length))
                            : std::string();
    gtk_selection_data_free(data);
    paths = FileListFromClipboardText(chosen == gnome ? kGnomeCopiedFiles : kUriList, text);
    return {};
  }
};

}  // namespace

std::vector<std::string> FileListFromClipboardText(const std::string& form, const std::string& text) {
  std::vector<std::string> lines = Lines(text);
  if (form == kGnomeCopiedFiles) {
    // The first line says "copy" or "cut"; both name the files to take.
    if (!lines.empty()) lines.erase(lines.begin());
  } else if (form != kUriList) {
    return {};
  }
  std::vector<std::string> paths;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == '#') continue;
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(line.c_str(), &host, nullptr);
    // A file of another machine has no path here.
    const bool local = !host || std::strcmp(host, "localhost") == 0;
    if (path && local) paths.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  return paths;
}

Clipboard& CurrentClipboard() {
  static DesktopClipboard desktop;
  std::lock_guard<std::mutex> lock(InstalledLock());
  if (Installed()) return *Installed();
  return desktop;
}

void SetClipboard(std::shared_ptr<Clipboard> clipboard) {
  std::lock_guard<std::mutex> lock(InstalledLock());
  Installed() = std::move(clipboard);
}

}  // namespace platform
