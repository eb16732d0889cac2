// The item commands: a file or folder that the page names goes to the task
// manager as an item record; "add_file" answers with the file's record.
#include <memory>
#include <string>

#include "src/Biz/DebugTrace.h"
#include "Controls/CommandHost.h"
#include "Controls/MessageValue.h"
#include "component/PostItem.h"
#include "component/PostItemFd.h"
#include "component/TaskMgr.h"
#include "foundation/FileUtil.h"
#include "foundation/StringUtil.h"

namespace {

// "id" of "check_file": a whole number in the 32-bit range, or the number
// at the start of a text; anything else is 0.
int32_t CheckFileId(const Json::Value& message) {
  const Json::Value& v = message["id"];
  if (v.isInt()) return v.asInt();
  if (v.isString()) return StringToInt(v.asString());
  return 0;
}

}  // namespace

void CommandHost::sendFileList(const std::vector<std::shared_ptr<PostItem>>& items) {
  if (items.empty()) return;
  Json::Value event(Json::objectValue);
  event["name"] = "open_files";
  Json::Value& files = event["files"];
  files = Json::Value(Json::arrayValue);
  for (const auto& item : items) {
    Json::Value record(Json::objectValue);
    item->toJson(record);
    files.append(record);
  }
  send(event);
}

void CommandHost::addFile(Json::Value& message) {
  const std::wstring path = Utf8ToWide(ReadText(message, "pathLoc"));
  if (path.empty() || !PathExists(path)) return;
  // No size test here: the limits apply when the page checks or uploads.
  auto item = std::make_shared<PostItem>();
  item->setPath(path);
  sendFileList({item});
}

void CommandHost::checkFile(Json::Value& message) {
  const Json::Value& m = message;
  const int32_t id = CheckFileId(m);
  const std::wstring path = Utf8ToWide(ReadText(m, "pathLoc"));
  auto item = std::make_shared<PostItem>();
  item->id = id;
  item->setPath(path);
  DebugTrace::instance().write("开始检查文件");
  TaskMgr::instance().checkFile(item);
}

void CommandHost::checkFolder(Json::Value& message) {
  // The folder's keys stand at the top level of the message.
  auto folder = std::make_shared<PostItemFd>();
  folder->load(message);
  TaskMgr::instance().checkFolder(folder);
}

void CommandHost::postFile(Json::Value& message) {
  auto item = std::make_shared<PostItem>();
  item->loadPost(message);  // throws for a value it cannot convert: no upload
  TaskMgr::instance().postFile(item);
}

void CommandHost::postFolder(Json::Value& message) {
  auto folder = std::make_shared<PostItemFd>();
  folder->load(static_cast<const Json::Value&>(message)["folder"]);
  TaskMgr::instance().postFolder(folder);
}

void CommandHost::stopFile(Json::Value& message) {
  TaskMgr::instance().stop(ReadInt32(message, "id", 0));
}
