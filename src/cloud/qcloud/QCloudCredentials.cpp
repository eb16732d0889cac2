/*
 * Produces the COS Authorization value: sign() takes the current Unix time and a random nonce,
 * signedText() lays out the fields, and signAt() digests and encodes them. A fixed t and r give
 * the same signature every time.
 */
#include "src/cloud/qcloud/QCloudCredentials.h"

#include <random>

#include "foundation/Digest.h"
#include "foundation/StringUtil.h"
#include "platform/Clock.h"
#include "src/cloud/qcloud/QCloudRequest.h"
#include "src/cloud/qcloud/QCloudUri.h"

namespace qcloud {

std::string QCloudCredentials::sign(const std::shared_ptr<cloud::ResRequest>& request) {
  // A nonce of its own for every signature: two requests of one second must
  // not share one.
  std::random_device random;
  const uint32_t r = static_cast<uint32_t>(random());
  return signAt(*request, static_cast<int64_t>(platform::WallClock()), r);
}

std::string QCloudCredentials::signedText(const cloud::ResRequest& request, int64_t t, uint32_t r) {
  // With t = 1000, the text carries "e=8200" (t + kSignatureLifetime) and "t=1000", and it ends
  // with an empty "f=".
  return "a=" + AppIdOf(request) + "&b=" + request.m_bucket + "&k=" + request.m_ak +
         "&e=" + Int64ToString(t + kSignatureLifetime) + "&t=" + Int64ToString(t) + "&r=" + std::to_string(r) +
         "&f=";
}

std::string QCloudCredentials::signAt(const cloud::ResRequest& request, int64_t t, uint32_t r) {
  const std::string text = signedText(request, t, r);
  // The raw HMAC bytes come first and the plain text follows, and the two are Base64-encoded
  // together.
  return Base64Encode(Hmac(HmacHash::Sha1, request.m_sk, text) + text);
}

std::wstring QCloudCredentials::filePath(const std::shared_ptr<cloud::ResRequest>& request) {
  // A temporary QCloudUri builds the path, so both give the same path for a record.
  return QCloudUri().objectPath(request);
}

}  // namespace qcloud
