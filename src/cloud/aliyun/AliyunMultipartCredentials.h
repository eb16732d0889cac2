#pragma once
// The signer of the three multipart requests: initiate, part and complete.
// The part and complete requests go to the key that the initiate answered
// (kept in the upload's result), and that key is the one they sign.
#include "src/cloud/Multipart.h"
#include "src/cloud/aliyun/AliyunCredentials.h"

namespace aliyun {

class AliyunMultipartCredentials : public AliyunCredentials {
 public:
  // Signed with the file's MIME type as its Content-Type.
  std::string signInitiate(const std::shared_ptr<cloud::ResRequest>& request);
  // Signed without a Content-Type (the request carries none).
  std::string signPart(const std::shared_ptr<cloud::ResRequest>& request, int partNumber,
                       const cloud::CloudResult& result);
  std::string signComplete(const std::shared_ptr<cloud::ResRequest>& request, const cloud::CloudResult& result);
};

}  // namespace aliyun
