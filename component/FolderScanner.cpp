#include "component/FolderScanner.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "src/Biz/Log.h"
#include "foundation/FileUtil.h"
#include "foundation/StringUtil.h"
#include "platform/TextCodec.h"

namespace fs = std::filesystem;

namespace {

// The last component of a path, as the shell's name finder gives it: the
// text after the last separator, a trailing separator ignored; a path of
// separators only is its own name.
std::wstring NamePart(const std::wstring& path) {
  size_t end = path.find_last_not_of(L'/');
  if (end == std::wstring::npos) return path;
  const size_t slash = path.rfind(L'/', end);
  const size_t start = slash == std::wstring::npos ? 0 : slash + 1;
  return path.substr(start, end + 1 - start);
}

enum class EntryKind { Folder, File, Skipped };

// Folders are walked only when they are real folders: a link to a folder
// could lead back into the tree. Files are listed only when they are regular
// (a link to one counts): opening a FIFO or a device could block the walk.
EntryKind KindOf(const fs::directory_entry& entry) {
  std::error_code ec;
  const fs::file_status own = entry.symlink_status(ec);
  if (ec) return EntryKind::Skipped;
  if (fs::is_directory(own)) return EntryKind::Folder;
  if (fs::is_regular_file(own)) return EntryKind::File;
  if (fs::is_symlink(own)) {
    const fs::file_status target = fs::status(entry.path(), ec);
    if (!ec && fs::is_regular_file(target)) return EntryKind::File;
  }
  return EntryKind::Skipped;
}

struct Entry {
  std::string name;  // file-system bytes, valid UTF-8
  EntryKind kind;
};

}  // namespace

FileInf::FileInf(const std::wstring& path, const int& parentId)
    : m_pidLoc(parentId),
      m_lenLoc(GetFileSize64(path)),
      m_sizeLoc(WideToUtf8(FormatByteSize(static_cast<uint64_t>(m_lenLoc)))),
      m_nameLoc(WideToUtf8(NamePart(path))),
      m_pathLoc(WideToUtf8(path)) {}

FileInf::~FileInf() = default;

FolderInf::FolderInf(const std::wstring& path, const int& parentId, const int& idLoc)
    : m_pidLoc(parentId), m_idLoc(idLoc), m_nameLoc(WideToUtf8(NamePart(path))), m_pathLoc(WideToUtf8(path)) {}

FolderInf::~FolderInf() = default;

FolderScanner::FolderScanner() = default;

FolderScanner::~FolderScanner() = default;

void FolderScanner::scan(const std::wstring& path, int filesLimit) {
  m_filesLimit = filesLimit;
  m_root = path;
  walk(path, 0);
}

void FolderScanner::walk(const std::wstring& folder, const int& parentId) {
  // An empty path names no folder (it must not become "/" or the current
  // folder).
  if (folder.empty()) return;
  const fs::path base(WideToUtf8(folder));
  std::vector<Entry> entries;
  std::error_code ec;
  fs::directory_iterator it(base, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().native();
    const EntryKind kind = KindOf(*it);
    if (kind == EntryKind::Skipped) continue;
    if (!platform::IsValidUtf8(name)) {
      // Such a name cannot travel in a JSON event without being garbled.
      LOG_DEBUG("名称不是UTF-8，已跳过：" << base.native() << "/" << PrintableBytes(name));
      continue;
    }
    entries.push_back({name, kind});
  }
  if (ec) LOG_DEBUG("文件夹无法读取：" << base.native() << " " << ec.message());
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

  for (const Entry& e : entries) {
    const std::wstring path = Utf8ToWide((base / e.name).native());
    if (e.kind == EntryKind::Folder) {
      auto info = std::make_shared<FolderInf>(path, parentId, static_cast<int>(m_folders.size()) + 1);
      m_folders.push_back(info);
      walk(path, info->m_idLoc);
    } else if (e.name[0] != '.') {  // hidden files are not listed
      auto info = std::make_shared<FileInf>(path, parentId);
      info->m_idLoc = m_nextFileId++;
      m_total += info->m_lenLoc;
      m_files.push_back(info);
    }
  }
}

void FolderScanner::toJson(Json::Value& event) const {
  const std::string name = WideToUtf8(NamePart(m_root));
  event["name"] = "open_folders";
  event["fdName"] = name;
  event["nameLoc"] = name;
  event["pid"] = 0;
  event["fid"] = 0;
  event["idLoc"] = 0;
  event["idSvr"] = 0;
  event["lenLoc"] = Json::Int64(m_total);
  event["lenSvr"] = 0;
  event["size"] = WideToUtf8(FormatByteSize(static_cast<uint64_t>(m_total)));
  event["filesCount"] = Json::UInt(m_files.size());
  event["foldersCount"] = Json::UInt(m_folders.size());
  event["filesComplete"] = 0;
  event["pathLoc"] = WideToUtf8(m_root);
  event["pathSvr"] = "";
  event["perSvr"] = "0%";
  for (const auto& f : m_folders) {
    Json::Value v(Json::objectValue);
    v["nameLoc"] = f->m_nameLoc;
    v["pidLoc"] = f->m_pidLoc;
    v["pidSvr"] = f->m_pidSvr;
    v["idLoc"] = f->m_idLoc;
    v["idSvr"] = f->m_idSvr;
    v["pathLoc"] = f->m_pathLoc;
    v["pathSvr"] = "";
    event["folders"].append(v);
  }
  for (const auto& f : m_files) {
    Json::Value v(Json::objectValue);
    v["nameLoc"] = f->m_nameLoc;
    v["pidLoc"] = f->m_pidLoc;
    v["pidSvr"] = f->m_pidSvr;
    v["lenLoc"] = Json::Int64(f->m_lenLoc);
    v["lenSvr"] = 0;
    v["sizeLoc"] = f->m_sizeLoc;
    v["pathLoc"] = f->m_pathLoc;
    v["idLoc"] = Json::UInt(event["files"].size());
    event["files"].append(v);
  }
}
