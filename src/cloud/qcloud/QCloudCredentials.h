#pragma once
// The COS multi-use signature that goes into the Authorization header of
// every request: the 20 bytes of HMAC-SHA1 under the secret key over
// "a=APPID&b=BUCKET&k=SECRETID&e=EXPIRY&t=NOW&r=NONCE&f=", followed by that
// text, all in Base64. t is the Unix time (UTC seconds), e = t + 7200, and
// r a fresh random number, so every request carries a signature of its own.
// Made on the stack for one request.
#include <cstdint>
#include <memory>
#include <string>

#include "src/cloud/Credentials.h"

namespace cloud {
class ResRequest;
}

namespace qcloud {

// Seconds a signature stays valid.
constexpr int64_t kSignatureLifetime = 7200;

class QCloudCredentials : public cloud::Credentials {
 public:
  // The Authorization value of one request, signed now with a nonce from
  // std::random_device.
  std::string sign(const std::shared_ptr<cloud::ResRequest>& request);
  using cloud::Credentials::sign;

  // The signature for a given time t (Unix seconds) and nonce r.
  static std::string signAt(const cloud::ResRequest& request, int64_t t, uint32_t r);
  // The signed text for t and r: the plain text that follows the digest.
  static std::string signedText(const cloud::ResRequest& request, int64_t t, uint32_t r);
  // The path of the request's file (QCloudUri's object path).
  static std::wstring filePath(const std::shared_ptr<cloud::ResRequest>& request);
};

}  // namespace qcloud
