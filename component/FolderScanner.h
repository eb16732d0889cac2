#pragma once
// Lists a folder's tree for the "open_folders" event: every subfolder and
// every regular file, numbered in the order found so that each node names
// its parent (the scanned folder is folder 0, subfolders count from 1, files
// from 0). Entries of a folder are taken in byte order of their names, so
// the numbers are the same on every run. Made on the command thread's stack,
// used once.
#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One listed file; texts are UTF-8.
class FileInf {
 public:
  // Reads the file's size and names from path; m_idLoc is the walker's.
  FileInf(const std::wstring& path, const int& parentId);
  virtual ~FileInf();

  int32_t m_idLoc = 0;
  int32_t m_pidLoc = 0;
  int32_t m_pidSvr = 0;
  int64_t m_lenLoc = 0;
  std::string m_sizeLoc;
  std::string m_nameLoc;
  std::string m_pathLoc;
};

// One listed subfolder; texts are UTF-8.
class FolderInf {
 public:
  FolderInf(const std::wstring& path, const int& parentId, const int& idLoc);
  virtual ~FolderInf();

  int32_t m_pidLoc = 0;
  int32_t m_pidSvr = 0;
  int32_t m_idLoc = 0;
  int32_t m_idSvr = 0;
  std::string m_nameLoc;
  std::string m_pathLoc;
};

class FolderScanner {
 public:
  FolderScanner();
  ~FolderScanner();
  FolderScanner(const FolderScanner&) = delete;
  FolderScanner& operator=(const FolderScanner&) = delete;

  // Walks the tree under path, depth first, a folder before its contents.
  // Hidden files (names starting with ".") are left out, hidden folders
  // walked; links to folders are not followed, links to regular files are
  // listed; FIFOs, sockets and devices are left out, and so are names that
  // are not UTF-8 (logged). An unreadable or empty path adds nothing.
  // filesLimit is kept but cuts nothing short.
  void scan(const std::wstring& path, int filesLimit);

  // Fills event with the "open_folders" record of the scan.
  void toJson(Json::Value& event) const;

  int filesLimit() const { return m_filesLimit; }

 private:
  void walk(const std::wstring& folder, const int& parentId);

  int64_t m_total = 0;
  std::wstring m_root;
  std::vector<std::shared_ptr<FolderInf>> m_folders;
  std::vector<std::shared_ptr<FileInf>> m_files;
  int32_t m_nextFileId = 0;
  int32_t m_filesLimit = 0;
};
