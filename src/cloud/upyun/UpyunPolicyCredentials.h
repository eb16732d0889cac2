#pragma once
// What the Upyun signers share: a policy is the Base64 of a small JSON
// text that says what a request may do and until when, and its signature
// is the lower-case hex MD5 of the policy, "&" and a secret. The
// expiration counts real Unix time (UTC) in 64 bits, whatever the
// machine's time zone. Made on the stack for one request.
#include <cstdint>
#include <memory>
#include <string>

#include "src/cloud/Credentials.h"

namespace upyun {

struct UpyunToken {
  std::string signature;  // 32 lower-case hex digits
  std::string policy;     // Base64
};

class UpyunPolicyCredentials : public cloud::Credentials {
 public:
  // The Unix time one hour from now, kept in m_expiration.
  int64_t expiration();

 protected:
  // policy = Base64(text); signature = md5(policy + "&" + secret).
  static std::shared_ptr<UpyunToken> signPolicy(const std::string& text, const std::string& secret);

  int64_t m_expiration = 0;
};

}  // namespace upyun
