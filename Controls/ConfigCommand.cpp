// The "init" command: the page's configuration, read whole and then
// distributed to the host's dialog state, the settings record, the debug
// log and the storage request.
#include <memory>
#include <string>

#include "src/Biz/Log.h"
#include "Controls/CommandHost.h"
#include "Controls/FileFilter.h"
#include "Controls/MessageValue.h"
#include "src/cloud/RequestFactory.h"
#include "src/cloud/ResRequest.h"
#include "component/Settings.h"
#include "foundation/StringUtil.h"

namespace {

bool IsFilledObject(const Json::Value& value) { return value.isObject() && !value.empty(); }

}  // namespace

void CommandHost::init(Json::Value& message) {
  // Read through a const reference: a missing "config" must not be added.
  const Json::Value& config = static_cast<const Json::Value&>(message)["config"];
  if (!IsFilledObject(config)) return;
  applyConfig(config);
  loadCloudConfig(config["Cloud"]);
}

void CommandHost::applyConfig(const Json::Value& config) {
  // Every value is read before any is applied: one that cannot be read
  // throws here and nothing of the message takes effect.
  const std::string fileFilter = ReadText(config, "FileFilter", "*");
  const bool allowMultiSelect = ReadBool(config, "AllowMultiSelect", true);
  const std::string initDir = ReadText(config, "InitDir");
  const std::string filesLimit = ReadText(config, "FilesLimit", "0");
  const std::string fileSizeLimit = ReadText(config, "FileSizeLimit", "21474836480");
  // Read so that an unreadable value refuses the message; not used.
  ReadText(config, "Authenticate");
  ReadText(config, "AuthName");
  ReadText(config, "AuthPass");
  const std::string cryptoType = ReadText(config, "CryptoType", "md5");
  const std::string rangeSize = ReadText(config, "RangeSize", "1048576");
  const bool debug = ReadBool(config, "Debug", false);
  const std::string logFile = ReadText(config, "LogFile");
  const std::string cookie = ReadText(config, "Cookie");
  const std::string urlPost = ReadText(config, "UrlPost");
  const std::string encodeType = ReadText(config, "EncodeType", "utf-8");

  m_allowMultiSelect = allowMultiSelect;
  if (fileFilter != "*") m_filter = BuildFileFilter(Utf8ToWide(fileFilter));
  if (!initDir.empty()) m_initDir = Utf8ToWide(initDir);
  if (!filesLimit.empty()) m_filesLimit = StringToInt(filesLimit);
  if (debug && !logFile.empty()) Log::instance().init(true, logFile);
  // One step, so that a job starting meanwhile sees all of it or none.
  Settings::instance().apply([&](SettingsValues& s) {
    s.FileSizeLimit = StringToInt64(fileSizeLimit);
    s.UrlPost = Utf8ToWide(urlPost);
    s.CryptoType = cryptoType;
    s.Cookie = cookie;
    s.RangeSize = StringToInt(rangeSize);
    s.EncodeType = encodeType;
  });
}

void CommandHost::loadCloudConfig(const Json::Value& cloud) {
  if (!IsFilledObject(cloud)) return;
  LOG_DEBUG("加载云配置");
  storeCloudConfig(cloud);
}

void CommandHost::storeCloudConfig(const Json::Value& cloud) {
  if (!IsFilledObject(cloud)) return;
  const std::string name = ReadText(cloud, "name");
  std::shared_ptr<cloud::ResRequest> request = cloud::RequestFactory().create(name);
  request->parse(cloud);
  // A provider that names its objects by one checksum (COS: SHA-1) gets it
  // from the record through Settings::cryptoType, whatever "CryptoType" says
  // now or in a later configuration.
  Settings::instance().apply([&](SettingsValues& s) { s.Cloud = request; });
}
