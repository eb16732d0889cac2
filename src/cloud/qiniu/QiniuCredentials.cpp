/*
 * Builds the Qiniu upload token. uploadToken() sets a deadline one hour ahead and a "BUCKET:KEY"
 * scope, policyText() writes the policy JSON, and tokenOf() signs it.
 */
#include "src/cloud/qiniu/QiniuCredentials.h"

#include <json/value.h>

#include "foundation/Digest.h"
#include "foundation/JsonText.h"
#include "platform/Clock.h"
#include "src/Biz/Log.h"
#include "src/cloud/ResRequest.h"

namespace qiniu {

std::string QiniuCredentials::policyText(const std::string& scope, int64_t deadline) {
  // The JSON writer quotes and escapes the scope, so quotes or backslashes in a key cannot break
  // the policy.
  std::string quoted = WriteJson(Json::Value(scope));
  quoted.pop_back();  // the writer's line break
  return "{\"scope\":" + quoted + ",\"deadline\":" + std::to_string(deadline) + "}";
}

std::string QiniuCredentials::tokenOf(const std::string& accessKey, const std::string& secretKey,
                                      const std::string& policy) {
  const std::string encodedPolicy = Base64UrlEncode(policy);
  // The HMAC is taken over the encoded policy, not the raw JSON, and its bytes are then URL-safe
  // Base64 encoded.
  const std::string encodedSign = Base64UrlEncode(HmacSha1(encodedPolicy, secretKey));
  return accessKey + ":" + encodedSign + ":" + encodedPolicy;
}

std::string QiniuCredentials::uploadToken(const std::shared_ptr<cloud::ResRequest>& request) {
  // With the current time at 1000, the deadline is 4600.
  const int64_t deadline = static_cast<int64_t>(platform::WallClock()) + 3600;
  const std::string policy = policyText(request->m_bucket + ":" + request->objectKey(), deadline);
  LOG_DEBUG("json信息：" << policy << " deadline:" << deadline);
  const std::string token = tokenOf(request->m_ak, request->m_sk, policy);
  // Only a placeholder is logged, so the token itself never reaches the log.
  LOG_DEBUG("生成token:" << "<redacted>");
  return token;
}

}  // namespace qiniu
