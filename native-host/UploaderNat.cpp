#include "native-host/UploaderNat.h"

#include "src/Biz/Log.h"
#include "component/TaskMgr.h"
#include "foundation/JsonText.h"

namespace {

std::string ValueName(const Json::Value& event) {
  const Json::Value& name = event["name"];
  return name.isString() ? name.asString() : std::string();
}

}  // namespace

UploaderNat::UploaderNat() : m_self(std::make_shared<UploaderNat*>(this)) {
  registerCommands();
  std::weak_ptr<UploaderNat*> self = m_self;
  TaskMgr::instance().setEventSink([self](Json::Value& event) {
    if (const auto host = self.lock()) (*host)->send(event);
  });
}

UploaderNat::~UploaderNat() = default;

void UploaderNat::send(const Json::Value& event) {
  const std::string text = WriteJson(event);
  // A browser disconnects a host whose message is larger than it takes (a
  // huge folder or paste list would end the whole session): such an event
  // is dropped, as a cancelled selection is.
  if (text.size() > kMaxOutgoingMessage) {
    LOG_DEBUG("消息过大，未发送：" << ValueName(event) << " " << text.size());
    return;
  }
  if (m_send) m_send(text);
}

void UploaderNat::dispatch(Json::Value& message) {
  if (runCommand(message)) m_initialized = true;
}

void UploaderNat::init(Json::Value& message) {
  if (m_initialized) return;
  // Read through a const reference: the message stays as it was.
  const Json::Value& config = static_cast<const Json::Value&>(message)["config"];
  if (!config.isObject() || config.empty()) return;
  applyConfig(config);
  // Configured from here on, even when the "Cloud" object cannot be read.
  m_initialized = true;
  loadCloudConfig(config["Cloud"]);
}

void UploaderNat::loadCloudConfig(const Json::Value& cloud) {
  if (!cloud.isObject() || cloud.empty()) return;
  LOG_DEBUG("加载云配置");
  storeCloudConfig(cloud);
}

void UploaderNat::openFiles(Json::Value& message) {
  init(message);
  CommandHost::openFiles(message);
}

void UploaderNat::openFolders(Json::Value& message) {
  init(message);
  CommandHost::openFolders(message);
}

void UploaderNat::pasteFiles(Json::Value& message) {
  init(message);
  CommandHost::pasteFiles(message);
}

void UploaderNat::addFile(Json::Value& message) {
  init(message);
  CommandHost::addFile(message);
}

void UploaderNat::checkFile(Json::Value& message) {
  init(message);
  CommandHost::checkFile(message);
}

void UploaderNat::stopFile(Json::Value& message) {
  init(message);
  CommandHost::stopFile(message);
}
