#pragma once
// The signer of the single PUT of a whole file.
#include "src/cloud/aws/AwsCredentials.h"

namespace aws {

class AwsObjCredentials : public AwsCredentials {
 public:
  // payloadHash: lower-case hex SHA-256 of the file.
  std::string sign(const std::shared_ptr<cloud::ResRequest>& request, const std::string& payloadHash);
  using cloud::Credentials::sign;
};

}  // namespace aws
