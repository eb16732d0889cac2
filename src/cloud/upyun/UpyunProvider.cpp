#include "src/cloud/ProviderDescriptor.h"
#include "src/cloud/upyun/UpyunRequest.h"

namespace upyun {

// No uploaders yet: its uploads answer "post_error" 0.
const cloud::ProviderDescriptor& Provider() {
  static const cloud::ProviderDescriptor provider{
      "upyun",
      [] { return std::make_shared<UpyunRequest>(); },
      5242880,
      "",
      nullptr,
      nullptr,
  };
  return provider;
}

}  // namespace upyun
