// The selection commands: the file dialog ("open_files"), the folder browser
// ("open_folders") and the clipboard's file list ("paste_files"). They run on
// the host's command thread; the dialogs are modal there.
#include <filesystem>
#include <system_error>

#include "src/Biz/Log.h"
#include "Controls/CommandHost.h"
#include "Controls/FileFilter.h"
#include "component/FolderScanner.h"
#include "component/PostItem.h"
#include "component/Settings.h"
#include "foundation/FileUtil.h"
#include "foundation/StringUtil.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/Dialogs.h"
#include "platform/TextCodec.h"

namespace {

// The classic dialog's result buffer, in characters: a selection whose
// names do not fit fails like a cancel.
constexpr size_t kResultChars = 10400;

const char kFolderTitle[] = "选择文件夹";

// Why a desktop call gave nothing, for the log (a cancel is no news).
void LogDesktop(const char* what, const platform::DesktopResult& r) {
  if (r.code != platform::DesktopCode::None) LOG_DEBUG(what << "：" << r.message);
}

// The wide forms of the paths the desktop gave. A path that is not UTF-8
// cannot travel in an event without being garbled: it is left out and
// logged.
std::vector<std::wstring> UsablePaths(const std::vector<std::string>& paths) {
  std::vector<std::wstring> usable;
  for (const std::string& p : paths) {
    if (platform::IsValidUtf8(p))
      usable.push_back(Utf8ToWide(p));
    else
      LOG_DEBUG("路径不是UTF-8，已跳过：" << PrintableBytes(p));
  }
  return usable;
}

// The length the classic dialog's buffer needs for a selection: a single
// file's path and two NULs, or the folder, a NUL, each name and a NUL, and
// one more NUL.
size_t ResultChars(const std::vector<std::string>& paths) {
  if (paths.size() == 1) return platform::DecodeUtf8(paths[0]).size() + 2;
  size_t n = 1;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::wstring w = platform::DecodeUtf8(paths[i]);
    const size_t slash = w.rfind(L'/');
    const size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    if (i == 0) n += nameStart + 1;  // the folder and its NUL
    n += w.size() - nameStart + 1;
  }
  return n;
}

// A drive root's stand-in: a path of separators only.
bool IsRoot(const std::wstring& path) {
  return !path.empty() && path.find_first_not_of(L'/') == std::wstring::npos;
}

bool IsFolder(const std::wstring& path) {
  std::error_code ec;
  return std::filesystem::is_directory(WideToUtf8(path), ec);
}

std::shared_ptr<PostItem> ItemFor(const std::wstring& path) {
  auto item = std::make_shared<PostItem>();
  item->setPath(path);
  return item;
}

}  // namespace

void CommandHost::openFiles(Json::Value&) {
  platform::OpenFileRequest request;
  request.filters = ParseFilterList(m_filter);
  request.filterIndex = 0;
  request.initialDir = WideToUtf8(m_initDir);
  request.multiSelect = m_allowMultiSelect;
  std::vector<std::string> chosen;
  const platform::DesktopResult r = platform::CurrentDialogs().openFiles(request, chosen);
  if (!r.ok()) {
    LogDesktop("文件对话框未打开", r);
    return;
  }
  if (chosen.empty()) return;
  if (ResultChars(chosen) > kResultChars) {
    LOG_DEBUG("选择的文件名超出缓冲区，已放弃：" << chosen.size());
    return;
  }
  const std::vector<std::wstring> paths = UsablePaths(chosen);
  if (paths.empty()) return;
  if (m_allowMultiSelect)
    sendSelectedFiles(paths);
  else
    sendSelectedFile(paths.front());
}

void CommandHost::sendSelectedFile(const std::wstring& path) { sendFileList({ItemFor(path)}); }

void CommandHost::sendSelectedFiles(const std::vector<std::wstring>& paths) {
  const int64_t maxSize = Settings::instance().maxFileSize();
  std::vector<std::shared_ptr<PostItem>> items;
  for (const std::wstring& path : paths) {
    if (GetFileSize64(path) > maxSize) continue;  // left out, not counted
    items.push_back(ItemFor(path));
    if (m_filesLimit > 0 && static_cast<int64_t>(items.size()) >= m_filesLimit) break;
  }
  sendFileList(items);
}

void CommandHost::openFolders(Json::Value&) {
  std::string chosen;
  const platform::DesktopResult r = platform::CurrentDialogs().browseFolder(kFolderTitle, chosen);
  if (!r.ok()) {
    LogDesktop("文件夹对话框未打开", r);
    return;
  }
  if (!platform::IsValidUtf8(chosen)) {
    LOG_DEBUG("路径不是UTF-8，已跳过：" << PrintableBytes(chosen));
    return;
  }
  FolderScanner scanner;
  scanner.scan(Utf8ToWide(chosen), m_filesLimit);
  Json::Value event(Json::objectValue);
  scanner.toJson(event);
  send(event);
}

void CommandHost::pasteFiles(Json::Value&) {
  std::vector<std::string> listed;
  const platform::DesktopResult r = platform::CurrentClipboard().readFileList(listed);
  if (!r.ok()) {
    LogDesktop("剪贴板未读取", r);
    return;
  }
  const int64_t maxSize = Settings::instance().maxFileSize();
  std::vector<std::shared_ptr<PostItem>> items;
  for (const std::wstring& path : UsablePaths(listed)) {
    if (IsRoot(path) || IsFolder(path)) continue;
    if (GetFileSize64(path) > maxSize) continue;
    items.push_back(ItemFor(path));
  }
  if (!listed.empty()) sendFileList(items);
}
