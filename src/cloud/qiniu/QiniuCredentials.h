#pragma once
// The Qiniu upload token that every request carries: the access key, the
// URL-safe Base64 of the HMAC-SHA1 of the encoded policy, and the encoded
// policy {"scope":"BUCKET:KEY","deadline":N} (real Unix time one hour
// ahead), joined by colons. Made on the stack for each request, so each
// gets a fresh deadline.
#include <cstdint>
#include <memory>
#include <string>

#include "src/cloud/Credentials.h"

namespace cloud {
class ResRequest;
}

namespace qiniu {

class QiniuCredentials : public cloud::Credentials {
 public:
  std::string uploadToken(const std::shared_ptr<cloud::ResRequest>& request);

  // The policy text: "scope" then "deadline", written by the JSON writer,
  // so no bucket or key can alter its shape.
  static std::string policyText(const std::string& scope, int64_t deadline);
  // The token of a policy text under the account's keys.
  static std::string tokenOf(const std::string& accessKey, const std::string& secretKey, const std::string& policy);
};

}  // namespace qiniu
