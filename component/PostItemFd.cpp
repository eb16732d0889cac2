/*
 * Reads a folder record into the folder's counters and one PostItem per element of "files". Each
 * file also gets the folder's identifier, its sizes and the record's "fields". The first error
 * ends the load, and the files read before it stay. toJson writes back the files only.
 */
#include "component/PostItemFd.h"

#include <exception>
#include <stdexcept>

#include "src/Biz/Log.h"
#include "foundation/StringUtil.h"

bool PostItemFd::load(const Json::Value& record) {
  LOG_DEBUG("加载文件夹JSON开始");
  bool whole = true;
  try {
    lenLoc = JsonToInt64(record["lenLoc"]);
    id = JsonToInt(record["id"]);
    idSvr = JsonToInt(record["idSvr"]);
    idFile = JsonToInt(record["idFile"]);  // read as 32 bits, kept as 64
    folderLenLoc = lenLoc;
    folderLenSvr = JsonToInt64(record["lenSvr"]);
    pathLoc = Utf8ToWide(record["pathLoc"].asString());

    const Json::Value& list = record["files"];
    // A missing "files" is null and has size 0, so the folder loads with no files.
    if (!list.isNull() && !list.isArray()) throw std::runtime_error("\"files\" is not an array");
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
      auto file = std::make_shared<PostItem>();
      // The call comes before "&& whole", so every entry is still loaded after one fails; a single
      // false makes the whole load false.
      whole = file->loadFolderFile(list[i]) && whole;
      file->idFile = idFile;
      file->folderLenSvr = folderLenSvr;
      file->folderLenLoc = folderLenLoc;
      // After the file's own fields, so those win over folder fields.
      file->loadFields(record["fields"]);
      // emplace keeps a "fd-idSvr" already put there by the record's "fields", so such a value
      // wins over idFile.
      file->fields.emplace("fd-idSvr", Int64ToString(idFile));
      files.push_back(file);
    }
  } catch (const std::exception& e) {
    LOG_DEBUG("加载文件夹json异常：" << e.what());
    whole = false;
  }
  LOG_DEBUG("加载文件夹JSON结束\n");
  return whole;
}

void PostItemFd::toJson(Json::Value& target) const {
  Json::Value& list = target["files"];
  for (const auto& file : files) {
    Json::Value record(Json::objectValue);
    file->toJson(record);
    list.append(record);
  }
}
