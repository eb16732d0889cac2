#pragma once
// The signer of the single PUT of a whole file.
#include "src/cloud/aliyun/AliyunCredentials.h"

namespace aliyun {

class AliyunObjCredentials : public AliyunCredentials {
 public:
  // Signed with the file's MIME type as its Content-Type.
  std::string sign(const std::shared_ptr<cloud::ResRequest>& request);
  using cloud::Credentials::sign;
};

}  // namespace aliyun
