#pragma once
// The signer of the block interface: the init policy (signed with the
// account's secret), and the policies of each block and of the merge,
// signed with the token_secret that the init answered with.
#include "src/cloud/Multipart.h"
#include "src/cloud/upyun/UpyunPolicyCredentials.h"

namespace upyun {

// The texts of the init reply: the upload's save_token and the secret that
// signs its block and merge policies. Held in memory only.
class UpyunResult : public cloud::CloudResult {
 public:
  std::string token_secret;
  std::string save_token;
};

class UpyunCredentials : public UpyunPolicyCredentials {
 public:
  std::shared_ptr<UpyunToken> initPolicy(const std::shared_ptr<cloud::ResRequest>& request, int64_t fileSize,
                                         int blockCount);
  // blockIndex: zero-based; blockHash: hex MD5 of the block's bytes.
  std::shared_ptr<UpyunToken> blockPolicy(const UpyunResult& result, int blockIndex, const std::string& blockHash);
  // The merge signature, under a new expiration ...
  std::string mergeSignature(const UpyunResult& result);
  // ... and the policy it covers (the stored expiration; call
  // mergeSignature first).
  std::string mergePolicy(const UpyunResult& result);

 private:
  std::string mergeText(const UpyunResult& result) const;
};

}  // namespace upyun
