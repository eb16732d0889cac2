#pragma once
// The signer of the form upload: a policy naming the bucket, the
// expiration and the object key ("save-key"), signed with the account's
// secret.
#include "src/cloud/upyun/UpyunPolicyCredentials.h"

namespace cloud {
class ResRequest;
}

namespace upyun {

class UpyunObjCredentials : public UpyunPolicyCredentials {
 public:
  std::shared_ptr<UpyunToken> token(const std::shared_ptr<cloud::ResRequest>& request);
};

}  // namespace upyun
