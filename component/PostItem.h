#pragma once
// One local file as the engine and the page know it: its identifier, path,
// sizes, counters and the form fields of its upload, read from and written
// to the page's JSON records. Built on the command thread, then handed to a
// worker; after the hand-over only the folder worker writes to it.
#include <json/value.h>

#include <cstdint>
#include <map>
#include <string>

class PostItem {
 public:
  PostItem() = default;
  virtual ~PostItem() = default;
  PostItem(const PostItem&) = delete;
  PostItem& operator=(const PostItem&) = delete;

  // pathLoc = path, lenLoc = its size on disk (0 when it is not a readable
  // regular file). Returns lenLoc.
  int64_t setPath(const std::wstring& path);
  // fields["md5"], or "" when absent.
  std::string md5() const;

  // Reads a "post_file" message: "lenSvr", "pathLoc", "id", "fields". Throws
  // the JSON library's error (a std::exception) for a value it cannot
  // convert; the item must then not be used.
  void loadPost(const Json::Value& message);
  // Reads one element of a folder record's "files"; never throws (an
  // unconvertible member is logged and ends the load). False when it ended
  // so.
  bool loadFolderFile(const Json::Value& entry);
  // Inserts every member of value as text into fields; a key already present
  // keeps its value. Throws the JSON library's error at an array or object
  // member.
  void loadFields(const Json::Value& value);
  // The file's record: "nameLoc", "ext", "lenLoc" (size on disk now),
  // "lenSvr", "sizeLoc", "pathLoc", "md5". No "id".
  virtual void toJson(Json::Value& target) const;

  bool complete = false;
  int32_t id = 0;
  int32_t idSvr = 0;
  int64_t idFile = 0;
  int64_t folderLenSvr = 0;
  int64_t folderLenLoc = 0;
  int64_t lenSvr = 0;
  int64_t lenLoc = 0;
  std::wstring pathLoc;
  std::map<std::string, std::string> fields;  // form fields; "md5" lives here
};

// Tolerant readers of the folder records: a string through StringToInt64
// (low 32 bits for JsonToInt), a number that fits exactly, else 0. Never
// throw.
int JsonToInt(const Json::Value& value);
int64_t JsonToInt64(const Json::Value& value);
