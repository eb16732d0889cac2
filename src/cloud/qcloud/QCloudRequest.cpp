#include "src/cloud/qcloud/QCloudRequest.h"

namespace qcloud {

void QCloudRequest::parse(const Json::Value& cloud) {
  cloud::ResRequest::parse(cloud);
  m_appid = cloud::MemberText(cloud, "appid");
}

void QCloudRequest::copyFrom(const std::shared_ptr<cloud::ResRequest>& other) {
  cloud::ResRequest::copyFrom(other);
  // The per-upload record is made by the same factory entry as the
  // configured one, so other is a QCloudRequest; anything else has no appid.
  const auto* q = dynamic_cast<const QCloudRequest*>(other.get());
  if (q && q != this) m_appid = q->m_appid;
}

std::string AppIdOf(const cloud::ResRequest& request) {
  const auto* q = dynamic_cast<const QCloudRequest*>(&request);
  return q ? q->m_appid : std::string();
}

}  // namespace qcloud
