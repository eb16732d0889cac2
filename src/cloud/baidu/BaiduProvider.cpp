/*
 * Describes the BOS provider once: its name, its record factory, the 4 MiB size (4194304 bytes),
 * and the factories of the single-request and multipart uploaders.
 */
#include "src/cloud/ProviderDescriptor.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/baidu/BaiduMultipartUploader.h"
#include "src/cloud/baidu/BaiduObjUploader.h"

namespace baidu {

const cloud::ProviderDescriptor& Provider() {
  // A function-local static, built on the first call and returned by reference to every later
  // caller.
  static const cloud::ProviderDescriptor provider{
      "bos",
      [] { return std::make_shared<cloud::ResRequest>(); },
      4194304,
      "",
      [] { return std::make_shared<BaiduObjUploader>(); },
      [] { return std::make_shared<BaiduMultipartUploader>(); },
  };
  return provider;
}

}  // namespace baidu
