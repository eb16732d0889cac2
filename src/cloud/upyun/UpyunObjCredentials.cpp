/*
 * Each call stamps a new expiration an hour ahead, writes bucket, expiration and save-key as JSON,
 * trims the text's last character, and signs it with the request's secret key.
 */
#include "src/cloud/upyun/UpyunObjCredentials.h"

#include <json/value.h>

#include "foundation/JsonText.h"
#include "src/cloud/ResRequest.h"

namespace upyun {

std::shared_ptr<UpyunToken> UpyunObjCredentials::token(const std::shared_ptr<cloud::ResRequest>& request) {
  Json::Value policy(Json::objectValue);
  policy["bucket"] = request->m_bucket;
  policy["expiration"] = static_cast<Json::Int64>(expiration());
  policy["save-key"] = request->objectKey();
  std::string text = WriteJson(policy);
  text.pop_back();  // the form policy ends with its closing brace
  return signPolicy(text, request->m_sk);
}

}  // namespace upyun
