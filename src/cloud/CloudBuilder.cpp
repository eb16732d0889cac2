#include "src/cloud/CloudBuilder.h"

#include "src/cloud/ResRequest.h"
#include "src/cloud/aws/AwsMultipartUploader.h"
#include "src/cloud/aws/AwsObjectUploader.h"
#include "foundation/LocalFile.h"

namespace cloud {

CloudBuilder::CloudBuilder() {
  m_builders["aws"] = [this](std::shared_ptr<ResRequest> request) { return buildAws(request); };
}

std::shared_ptr<Skyhaul> CloudBuilder::build(std::shared_ptr<ResRequest> request) {
  if (!request) return nullptr;
  auto found = m_builders.find(request->m_name);
  if (found == m_builders.end()) return nullptr;
  return found->second(request);
}

std::shared_ptr<Skyhaul> CloudBuilder::buildAws(std::shared_ptr<ResRequest> request) {
  std::shared_ptr<Skyhaul> uploader = std::make_shared<aws::AwsObjectUploader>();
  LocalFileInfo info(request->m_localPath);
  if (info.m_size > 5242880) return std::make_shared<aws::AwsMultipartUploader>();
  return uploader;
}

}  // namespace cloud
