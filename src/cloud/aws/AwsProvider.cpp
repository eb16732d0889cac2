#include "src/cloud/ProviderDescriptor.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/aws/AwsMultipartUploader.h"
#include "src/cloud/aws/AwsObjectUploader.h"

namespace aws {

// Returns one descriptor, built on the first call and kept from then on. Its factories make a new
// request or uploader on each call. 5242880 bytes is 5 MiB, the bound the two uploaders' headers
// name.
const cloud::ProviderDescriptor& Provider() {
  static const cloud::ProviderDescriptor provider{
      "aws",
      [] { return std::make_shared<cloud::ResRequest>(); },
      5242880,
      "",
      [] { return std::make_shared<AwsObjectUploader>(); },
      [] { return std::make_shared<AwsMultipartUploader>(); },
  };
  return provider;
}

}  // namespace aws
