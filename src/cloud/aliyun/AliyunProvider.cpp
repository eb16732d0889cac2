#include "src/cloud/ProviderDescriptor.h"
#include "src/cloud/ResRequest.h"

namespace aliyun {

// No uploaders yet: its uploads answer "post_error" 0.
const cloud::ProviderDescriptor& Provider() {
  static const cloud::ProviderDescriptor provider{
      "aliyun",
      [] { return std::make_shared<cloud::ResRequest>(); },
      5242880,
      "",
      nullptr,
      nullptr,
  };
  return provider;
}

}  // namespace aliyun
