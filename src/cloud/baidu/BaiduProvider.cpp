#include "src/cloud/ProviderDescriptor.h"
#include "src/cloud/ResRequest.h"

namespace baidu {

// No uploaders yet: its uploads answer "post_error" 0.
const cloud::ProviderDescriptor& Provider() {
  static const cloud::ProviderDescriptor provider{
      "bos",
      [] { return std::make_shared<cloud::ResRequest>(); },
      4194304,
      "",
      nullptr,
      nullptr,
  };
  return provider;
}

}  // namespace baidu
