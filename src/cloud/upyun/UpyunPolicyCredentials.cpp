/*
 * Gives the Upyun signers their shared steps: a new expiration, and Base64 followed by a salted
 * MD5.
 */
#include "src/cloud/upyun/UpyunPolicyCredentials.h"

#include "foundation/Digest.h"
#include "platform/Clock.h"

namespace upyun {

int64_t UpyunPolicyCredentials::expiration() {
  // 3600 seconds is one hour: a clock of 1000 gives 4600, kept so a later policy text can repeat
  // it.
  m_expiration = static_cast<int64_t>(platform::WallClock()) + 3600;
  return m_expiration;
}

std::shared_ptr<UpyunToken> UpyunPolicyCredentials::signPolicy(const std::string& text, const std::string& secret) {
  auto token = std::make_shared<UpyunToken>();
  token->policy = Base64Encode(text);
  token->signature = Md5Hex(token->policy + "&" + secret);
  return token;
}

}  // namespace upyun
