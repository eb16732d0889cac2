/*
 * The Aliyun provider's descriptor. It is a function-local static, built once on first use with
 * thread-safe initialisation, and every caller gets that same object. Its factories make a new
 * request record or uploader on each call.
 */
#include "src/cloud/ProviderDescriptor.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/aliyun/AliyunMultipartUploader.h"
#include "src/cloud/aliyun/AliyunObjectUploader.h"

namespace aliyun {

const cloud::ProviderDescriptor& Provider() {
  static const cloud::ProviderDescriptor provider{
      "aliyun",
      [] { return std::make_shared<cloud::ResRequest>(); },
      5242880,
      "",
      [] { return std::make_shared<AliyunObjectUploader>(); },
      [] { return std::make_shared<AliyunMultipartUploader>(); },
  };
  return provider;
}

}  // namespace aliyun
