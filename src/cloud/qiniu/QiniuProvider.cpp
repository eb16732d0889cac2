#include "src/cloud/ProviderDescriptor.h"
#include "src/cloud/ResRequest.h"

namespace qiniu {

// No uploaders yet: its uploads answer "post_error" 0.
const cloud::ProviderDescriptor& Provider() {
  static const cloud::ProviderDescriptor provider{
      "qiniu",
      [] { return std::make_shared<cloud::ResRequest>(); },
      4194304,
      "",
      nullptr,
      nullptr,
  };
  return provider;
}

}  // namespace qiniu
