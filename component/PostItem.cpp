#include "component/PostItem.h"

#include <boost/algorithm/string/predicate.hpp>

#include <exception>

#include "src/Biz/Log.h"
#include "component/Settings.h"
#include "foundation/FileUtil.h"
#include "foundation/LocalFile.h"
#include "foundation/StringUtil.h"

int64_t PostItem::setPath(const std::wstring& path) {
  pathLoc = path;
  lenLoc = GetFileSize64(path);
  return lenLoc;
}

std::string PostItem::md5() const {
  const auto it = fields.find("md5");
  return it == fields.end() ? std::string() : it->second;
}

void PostItem::loadPost(const Json::Value& message) {
  lenSvr = message["lenSvr"].asInt64();
  const std::string path = message["pathLoc"].asString();
  id = message["id"].asInt();
  pathLoc = Utf8ToWide(path);
  lenLoc = GetFileSize64(pathLoc);
  loadFields(message["fields"]);
  // Insertions: a "lenLoc" or "pathLoc" the page put in "fields" wins.
  fields.emplace("lenLoc", Int64ToString(lenLoc));
  fields.emplace("pathLoc", path);
}

void PostItem::loadFields(const Json::Value& value) {
  // Only an object has members; anything else adds no field.
  if (!value.isObject()) return;
  for (auto it = value.begin(); it != value.end(); ++it) {
    // asString refuses an array or object with the JSON library's error.
    fields.emplace(it.name(), it->asString());
  }
}

bool PostItem::loadFolderFile(const Json::Value& entry) {
  try {
    lenSvr = JsonToInt64(entry["lenSvr"]);
    id = JsonToInt(entry["idLoc"]);
    const int uid = JsonToInt(entry["uid"]);
    const int entryIdSvr = JsonToInt(entry["idSvr"]);

    pathLoc = Utf8ToWide(entry["pathLoc"].asString());
    // The entry's own "lenLoc" is replaced by the size on disk.
    lenLoc = GetFileSize64(pathLoc);

    complete = entry["complete"].asBool();
    const std::string pathSvr = entry["pathSvr"].asString();
    const std::string md5Text = entry["md5"].asString();
    for (const char* unused : {"nameLoc", "pidLoc", "pidSvr", "sizeLoc"}) (void)entry[unused].asString();

    const std::string encodeType = Settings::instance().encodeType();
    const std::string pathSvrBytes = boost::algorithm::iequals(encodeType, "utf-8")
                                         ? pathSvr
                                         : WideToAnsi(Utf8ToWide(pathSvr));
    fields.emplace("pathSvr", UrlEncode(pathSvrBytes));
    fields.emplace("uid", IntToString(uid));
    fields.emplace("lenLoc", Int64ToString(lenLoc));
    fields.emplace("idSvr", IntToString(entryIdSvr));
    fields.emplace("md5", md5Text);
  } catch (const std::exception& e) {
    LOG_DEBUG("加载子文件信息异常：" << e.what());
    return false;
  }
  return true;
}

void PostItem::toJson(Json::Value& target) const {
  const LocalFileInfo info(pathLoc);  // size read from the disk now
  target["nameLoc"] = WideToUtf8(info.m_name);
  target["ext"] = WideToUtf8(info.m_ext);
  target["lenLoc"] = Json::Int64(info.m_size);
  target["lenSvr"] = Json::Int64(lenSvr);
  // The size text of that size; "0byte" also for an empty path.
  target["sizeLoc"] = WideToUtf8(FormatByteSize(static_cast<uint64_t>(info.m_size)));
  target["pathLoc"] = WideToUtf8(pathLoc);
  target["md5"] = md5();
}

int JsonToInt(const Json::Value& value) {
  if (value.isString()) {
    // The low 32 bits of the 64-bit reading.
    return static_cast<int>(static_cast<uint32_t>(StringToInt64(value.asString())));
  }
  if (value.isInt()) return value.asInt();
  return 0;
}

int64_t JsonToInt64(const Json::Value& value) {
  if (value.isString()) return StringToInt64(value.asString());
  if (value.isInt64()) return value.asInt64();
  return 0;
}
