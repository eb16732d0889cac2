// The item commands: a file or folder that the page names goes to the task
// manager as an item record; "add_file" answers with the file's record. A
// check or upload whose message cannot be read is answered as a failed job.
#include <cstdlib>
#include <memory>
#include <string>

#include "src/Biz/DebugTrace.h"
#include "Controls/CommandHost.h"
#include "Controls/MessageValue.h"
#include "component/ErrorCodes.h"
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

// True when text starts (after blanks and a sign) with a digit, so that it
// names a number as StringToInt reads it.
bool NamesNumber(const std::string& text) {
  char* end = nullptr;
  std::strtoll(text.c_str(), &end, 10);
  return end != text.c_str();
}

// The identifier that the answer to an unreadable "post_file" names: "id"
// as the command reads it, or else a text by the number it starts with (as
// "check_file" reads it); null when "id" names no number, so that no other
// item's outcome is claimed.
Json::Value PostFileAnswerId(const Json::Value& message) {
  try {
    return ReadInt32(message, "id", 0);
  } catch (const UnreadableValue&) {
  }
  const Json::Value& v = message["id"];
  if (v.isString() && NamesNumber(v.asString())) return StringToInt(v.asString());
  return Json::Value();
}

// An answer event; without "id" when id is null.
Json::Value Answer(const char* name, const Json::Value& id) {
  Json::Value answer(Json::objectValue);
  answer["name"] = name;
  if (!id.isNull()) answer["id"] = id;
  return answer;
}

}  // namespace

void CommandHost::answerUnreadableCheck(const Json::Value& id) {
  Json::Value answer = Answer("md5_error", id);
  answer["value"] = IntToString(kMd5ChecksumFailed);
  send(answer);
}

void CommandHost::answerUnreadablePost(const Json::Value& id) {
  Json::Value answer = Answer("post_error", id);
  answer["value"] = Json::UInt(kPostProviderFailed);
  send(answer);
}

void CommandHost::answerAbandoned(const std::string& name, const Json::Value& message) {
  if (name == "check_file") {
    answerUnreadableCheck(CheckFileId(message));
  } else if (name == "post_file") {
    answerUnreadablePost(PostFileAnswerId(message));
  }
}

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
  if (!folder->load(message)) {
    answerUnreadableCheck(folder->id);
    return;
  }
  TaskMgr::instance().checkFolder(folder);
}

void CommandHost::postFile(Json::Value& message) {
  auto item = std::make_shared<PostItem>();
  item->loadPost(message);  // throws for a value it cannot convert: no upload
  TaskMgr::instance().postFile(item);
}

void CommandHost::postFolder(Json::Value& message) {
  auto folder = std::make_shared<PostItemFd>();
  // A missing "folder" loads as an empty record.
  const Json::Value& record = static_cast<const Json::Value&>(message)["folder"];
  if (!folder->load(record)) {
    // A record that is no object names no folder.
    answerUnreadablePost(record.isObject() ? Json::Value(folder->id) : Json::Value());
    return;
  }
  TaskMgr::instance().postFolder(folder);
}

void CommandHost::stopFile(Json::Value& message) {
  TaskMgr::instance().stop(ReadInt32(message, "id", 0));
}
