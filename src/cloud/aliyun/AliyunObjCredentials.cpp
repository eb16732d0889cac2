#include "src/cloud/aliyun/AliyunObjCredentials.h"

#include "src/cloud/ResRequest.h"

namespace aliyun {

std::string AliyunObjCredentials::sign(const std::shared_ptr<cloud::ResRequest>& request) {
  return signRequest(request, "PUT", request->contentType(), request->objectKey(), "", false);
}

}  // namespace aliyun
