#include "platform/desktop/Dialogs.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

// The title of the file-open dialog; the classic dialog shows its system
// default when the caller sets none.
const char kOpenTitle[] = "打开";

std::mutex& InstalledLock() {
  static std::mutex m;
  return m;
}

std::shared_ptr<Dialogs>& Installed() {
  static std::shared_ptr<Dialogs> dialogs;
  return dialogs;
}

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Lets GTK handle what is queued (the closed dialog's unmapping), so the
// window is gone before the command answers. Bounded: a desktop that keeps
// queueing events must not hold the command thread.
void FlushEvents() {
  for (int i = 0; i < 200 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

// Runs a chooser modally; true when the user accepted.
bool RunChooser(GtkFileChooserNative* chooser) {
  // Returns hidden, after the user's answer.
  return gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT;
}

gboolean MatchEntry(const GtkFileFilterInfo* info, gpointer data) {
  const auto* entry = static_cast<const FileFilterEntry*>(data);
  const char* name = info->display_name;
  if (!name) return FALSE;
  try {
    return entry->matches(name) ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

void FreeEntry(gpointer data) { delete static_cast<FileFilterEntry*>(data); }

GtkFileFilter* MakeFilter(const FileFilterEntry& entry) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, entry.description.c_str());
  if (entry.matches)
    gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, MatchEntry,
                               new FileFilterEntry(entry), FreeEntry);
  // The globs name a subset of what matches() takes, so the two together
  // show the same files; a portal chooser sees only the globs.
  for (const std::string& glob : entry.globs) gtk_file_filter_add_pattern(filter, glob.c_str());
  return filter;
}

class DesktopDialogs : public Dialogs {
 public:
  DesktopResult openFiles(const OpenFileRequest& request, std::vector<std::string>& paths) override {
    paths.clear();
    DesktopResult r = ConnectDisplay();
    if (!r.ok()) return r;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        kOpenTitle, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_local_only(fc, TRUE);
    gtk_file_chooser_set_select_multiple(fc, request.multiSelect ? TRUE : FALSE);
    GtkFileFilter* initial = nullptr;
    for (size_t i = 0; i < request.filters.size(); ++i) {
      GtkFileFilter* filter = MakeFilter(request.filters[i]);
      gtk_file_chooser_add_filter(fc, filter);
      if (i == request.filterIndex) initial = filter;
    }
    if (initial) gtk_file_chooser_set_filter(fc, initial);
    if (!request.initialDir.empty()) gtk_file_chooser_set_current_folder(fc, request.initialDir.c_str());

    if (RunChooser(chooser)) {
      GSList* files = gtk_file_chooser_get_filenames(fc);
      for (GSList* it = files; it; it = it->next) {
        paths.emplace_back(static_cast<const char*>(it->data));
        g_free(it->data);
      }
      g_slist_free(files);
    }
    g_object_unref(chooser);
    FlushEvents();
    if (paths.empty()) return {DesktopCode::None, "the file dialog was cancelled"};
    return {};
  }

  DesktopResult browseFolder(const std::string& title, std::string& path) override {
    path.clear();
    DesktopResult r = ConnectDisplay();
    if (!r.ok()) return r;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_local_only(fc, TRUE);
    // The browse starts at the desktop (the home folder when there is no
    // desktop folder), not in the recent files, where no folder can be
    // taken.
    const char* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
    const bool hasDesktop = desktop && g_file_test(desktop, G_FILE_TEST_IS_DIR);
    gtk_file_chooser_set_current_folder(fc, hasDesktop ? desktop : g_get_home_dir());
    const bool accepted = RunChooser(chooser);
    if (accepted) {
      gchar* name = gtk_file_chooser_get_filename(fc);
      if (name) path = name;
      g_free(name);
    }
    g_object_unref(chooser);
    FlushEvents();
    if (!accepted) return {DesktopCode::None, "the folder browser was cancelled"};
    return {};
  }
};

}  // namespace

DesktopResult ConnectDisplay() {
  static bool connected = false;
  if (connected) return {};
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY"))
    return {DesktopCode::NoDisplay, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"};
  // GTK would switch the whole process to the user's locale, which changes
  // how numbers are formatted everywhere; the engine keeps the C locale.
  gtk_disable_setlocale();
  if (!gtk_init_check(nullptr, nullptr)) return {DesktopCode::NoDisplay, "the display cannot be opened"};
  connected = true;
  return {};
}

Dialogs& CurrentDialogs() {
  static DesktopDialogs desktop;
  std::lock_guard<std::mutex> lock(InstalledLock());
  if (Installed()) return *Installed();
  return desktop;
}

void SetDialogs(std::shared_ptr<Dialogs> dialogs) {
  std::lock_guard<std::mutex> lock(InstalledLock());
  Installed() = std::move(dialogs);
}

}  // namespace platform
