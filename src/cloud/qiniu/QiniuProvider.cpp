/*
 * Registers Qiniu once, in a function-local static: the plain request record, the 4194304-byte (4
 * MiB) limit the uploaders' headers name, and factories for the form and block uploaders.
 */
#include "src/cloud/ProviderDescriptor.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/qiniu/QiniuMultipartUploader.h"
#include "src/cloud/qiniu/QiniuObjUploader.h"

namespace qiniu {

const cloud::ProviderDescriptor& Provider() {
  static const cloud::ProviderDescriptor provider{
      "qiniu",
      [] { return std::make_shared<cloud::ResRequest>(); },
      4194304,
      "",
      [] { return std::make_shared<QiniuObjUploader>(); },
      [] { return std::make_shared<QiniuMultipartUploader>(); },
  };
  return provider;
}

}  // namespace qiniu
