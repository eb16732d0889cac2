/*
 * Describes the COS provider once: its name, a QCloudRequest factory so records carry the appid,
 * the 4 MiB size, SHA-1 naming, and both uploaders.
 */
#include "src/cloud/ProviderDescriptor.h"
#include "src/cloud/qcloud/QCloudMultipartUploader.h"
#include "src/cloud/qcloud/QCloudObjUploader.h"
#include "src/cloud/qcloud/QCloudRequest.h"

namespace qcloud {

const cloud::ProviderDescriptor& Provider() {
  // Built once on the first call and shared by reference afterward.
  static const cloud::ProviderDescriptor provider{
      "qcloud",
      [] { return std::make_shared<QCloudRequest>(); },
      4194304,
      "sha1",  // COS names objects by their SHA-1
      [] { return std::make_shared<QCloudObjUploader>(); },
      [] { return std::make_shared<QCloudMultipartUploader>(); },
  };
  return provider;
}

}  // namespace qcloud
