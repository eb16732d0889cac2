/*
 * Signs the initiate, part and complete requests. Initiate signs the requested object key with its
 * MIME type. Part and complete sign result.key, the key the initiate answered, with no
 * Content-Type. Their sub-resources carry the upload id raw, while the URI encodes it.
 */
#include "src/cloud/aliyun/AliyunMultipartCredentials.h"

#include "foundation/StringUtil.h"
#include "src/cloud/ResRequest.h"

namespace aliyun {

std::string AliyunMultipartCredentials::signInitiate(const std::shared_ptr<cloud::ResRequest>& request) {
  return signRequest(request, "POST", request->contentType(), request->objectKey(), "?uploads", false);
}

std::string AliyunMultipartCredentials::signPart(const std::shared_ptr<cloud::ResRequest>& request, int partNumber,
                                                 const cloud::CloudResult& result) {
  // With partNumber 3 and uploadId U, the signed sub-resource is "?partNumber=3&uploadId=U".
  return signRequest(request, "PUT", "", result.key,
                     "?partNumber=" + IntToString(partNumber) + "&uploadId=" + result.uploadId, true);
}

std::string AliyunMultipartCredentials::signComplete(const std::shared_ptr<cloud::ResRequest>& request,
                                                     const cloud::CloudResult& result) {
  return signRequest(request, "POST", "", result.key, "?uploadId=" + result.uploadId, false);
}

}  // namespace aliyun
