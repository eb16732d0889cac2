#include "src/cloud/CloudBuilder.h"

#include "foundation/LocalFile.h"
#include "src/cloud/Providers.h"
#include "src/cloud/ResRequest.h"

namespace cloud {

std::shared_ptr<Skyhaul> CloudBuilder::build(std::shared_ptr<ResRequest> request) {
  if (!request) return nullptr;
  const ProviderDescriptor* provider = FindProvider(request->m_name);
  return provider ? build(*provider, request) : nullptr;
}

std::shared_ptr<Skyhaul> CloudBuilder::build(const ProviderDescriptor& provider,
                                             const std::shared_ptr<ResRequest>& request) {
  if (!provider.makeObjectUploader || !provider.makeMultipartUploader) return nullptr;
  // A file that cannot be measured counts as empty: the single-request
  // uploader then fails when it reads it.
  const LocalFileInfo info(request->m_localPath);
  if (info.m_size > provider.threshold) return provider.makeMultipartUploader();
  return provider.makeObjectUploader();
}

}  // namespace cloud
