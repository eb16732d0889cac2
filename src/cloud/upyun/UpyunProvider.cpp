#include "src/cloud/ProviderDescriptor.h"
#include "src/cloud/upyun/UpyunMultipartUploader.h"
#include "src/cloud/upyun/UpyunObjUploader.h"
#include "src/cloud/upyun/UpyunRequest.h"

namespace upyun {

// The init policy carries the file's MD5 ("file_hash"), which the service
// checks against the merged file: the object is named by MD5, whatever
// "CryptoType" says.
const cloud::ProviderDescriptor& Provider() {
  static const cloud::ProviderDescriptor provider{
      "upyun",
      [] { return std::make_shared<UpyunRequest>(); },
      5242880,
      "md5",
      [] { return std::make_shared<UpyunObjUploader>(); },
      [] { return std::make_shared<UpyunMultipartUploader>(); },
  };
  return provider;
}

}  // namespace upyun
