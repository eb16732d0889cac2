#include "src/cloud/ProviderDescriptor.h"
#include "src/cloud/qcloud/QCloudRequest.h"

namespace qcloud {

// No uploaders yet: its uploads answer "post_error" 0.
const cloud::ProviderDescriptor& Provider() {
  static const cloud::ProviderDescriptor provider{
      "qcloud",
      [] { return std::make_shared<QCloudRequest>(); },
      4194304,
      "sha1",  // COS names objects by their SHA-1
      nullptr,
      nullptr,
  };
  return provider;
}

}  // namespace qcloud
