#include "Network/CloudPoster.h"

#include "src/Biz/Log.h"
#include "src/cloud/CloudBuilder.h"
#include "src/cloud/RequestFactory.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/Skyhaul.h"
#include "component/ErrorCodes.h"
#include "component/PostItem.h"
#include "component/Settings.h"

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

void CloudPoster::upload() {
  std::shared_ptr<PostItem> item = m_item;
  std::shared_ptr<cloud::Skyhaul> uploader;
  try {
    std::shared_ptr<cloud::ResRequest> source = Settings::instance().getCloud();
    if (item && source) {
      std::shared_ptr<cloud::ResRequest> request = cloud::RequestFactory().create(source->m_name);
      request->copyFrom(source);
      request->m_md5 = item->md5();
      request->setLocalFile(item->pathLoc);
      uploader = cloud::CloudBuilder().build(request);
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
    if (!uploader) {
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
