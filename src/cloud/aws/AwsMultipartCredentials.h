#pragma once
// The signer of the three multipart requests: initiate, part and complete.
#include "src/cloud/aws/AwsCredentials.h"

namespace aws {

class AwsMultipartCredentials : public AwsCredentials {
 public:
  // Signed with the empty-body hash.
  std::string signInitiate(const std::shared_ptr<cloud::ResRequest>& request);
  // payloadHash: hex SHA-256 of the part's bytes.
  std::string signPart(const std::shared_ptr<cloud::ResRequest>& request, int partNumber,
                       const std::string& uploadId, const std::string& payloadHash);
  // payloadHash: hex SHA-256 of the XML body.
  std::string signComplete(const std::shared_ptr<cloud::ResRequest>& request, const std::string& uploadId,
                           const std::string& payloadHash);
};

}  // namespace aws
