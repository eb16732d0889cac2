#include "Network/CloudPoster.h"

#include "src/Biz/Log.h"
#include "src/cloud/CloudBuilder.h"
#include "src/cloud/ObjectChecksum.h"
#include "src/cloud/RequestFactory.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/Skyhaul.h"
#include "component/ErrorCodes.h"
#include "component/PostItem.h"
#include "component/Settings.h"
#include "foundation/FileUtil.h"
#include "foundation/StringUtil.h"

CloudPoster::CloudPoster() = default;

CloudPoster::~CloudPoster() = default;

void CloudPoster::uploadRanges() { upload(); }

void CloudPoster::uploadWhole() { upload(); }

void CloudPoster::onProgress(std::shared_ptr<cloud::SpeedResult> result) {
  if (!IsStopped(m_stop)) m_sigCloudProgress(result);
}

void CloudPoster::onPartComplete(std::shared_ptr<cloud::SpeedResult> result) {
  if (!IsStopped(m_stop)) m_sigPartComplete(result);
}

bool CloudPoster::mayUpload(const PostItem& item, const cloud::ResRequest& request) {
  // Empty when the command listed it: only a folder's files get here so (a
  // single empty file is refused before its job starts). It has no
  // checksum to be stored under (the folder's check skips it too), so it
  // is skipped: neither stored nor failed.
  if (item.lenLoc <= 0) {
    LOG_DEBUG("空文件，跳过：" << WideToUtf8(item.pathLoc));
    return false;
  }
  // The key is the checksum and the extension: without a checksum the
  // object would land at the bucket's root or under the bare extension.
  if (!cloud::IsChecksumText(request.m_md5, request.m_checksumType)) {
    LOG_DEBUG("校验值无效，不上传：" << request.m_md5);
    onError(kPostProviderFailed);
    return false;
  }
  // Emptied or gone since the command: refused as an empty file.
  if (GetFileSize64(item.pathLoc) <= 0) {
    LOG_DEBUG("本地文件为空或不存在，不上传：" << WideToUtf8(item.pathLoc));
    onError(kPostEmptyFile);
    return false;
  }
  return true;
}

void CloudPoster::upload() {
  std::shared_ptr<PostItem> item = m_item;
  std::shared_ptr<cloud::Skyhaul> uploader;
  bool refused = false;
  try {
    // One reading: the checksum belongs to the record it goes with.
    const SettingsValues settings = Settings::instance().snapshot();
    const std::shared_ptr<cloud::ResRequest>& source = settings.Cloud;
    if (item && source) {
      std::shared_ptr<cloud::ResRequest> request = cloud::RequestFactory().create(source->m_name);
      request->copyFrom(source);
      request->m_md5 = item->md5();
      request->m_checksumType = settings.checksumName();
      request->setLocalFile(item->pathLoc);
      refused = !mayUpload(*item, *request);
      if (!refused) uploader = cloud::CloudBuilder().build(request);
      if (uploader) {
        uploader->m_request = request;
        uploader->m_stop = m_stop;
        std::vector<boost::signals2::connection> links;
        links.push_back(uploader->m_sigComplete.connect([this] { onComplete(); }));
        links.push_back(uploader->m_sigError.connect([this] { onError(kPostProviderFailed); }));
        links.push_back(uploader->m_sigProgress.connect(
            [this](std::shared_ptr<cloud::SpeedResult> r) { onProgress(r); }));
        links.push_back(uploader->m_sigPartComplete.connect(
            [this](std::shared_ptr<cloud::SpeedResult> r) { onPartComplete(r); }));
        uploader->post(item->lenSvr >= static_cast<int64_t>(uploader->getPartSize()));
        for (auto& link : links) link.disconnect();
      }
    }
    // No storage configuration, or a provider without an uploader: the
    // page hears of it instead of waiting for an outcome forever.
    if (!uploader && !refused) {
      LOG_DEBUG("没有可用的云存储上传对象");
      onError(kPostProviderFailed);
    }
  } catch (const std::exception& e) {
    LOG_DEBUG("上传异常：" << e.what());
    onError(kPostProviderFailed);
  } catch (...) {
    onError(kPostProviderFailed);
  }
  uploader.reset();
  m_sigFinished();
  LOG_DEBUG("上传线程退出");
}
