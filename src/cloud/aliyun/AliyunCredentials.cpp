/*
 * Builds the OSS header signature: it fixes the date, assembles the five-line string to sign,
 * signs it with the secret key, and returns the Authorization value. Only the string to sign is
 * logged.
 */
#include "src/cloud/aliyun/AliyunCredentials.h"

#include "src/Biz/Log.h"
#include "src/cloud/ResRequest.h"

namespace aliyun {

std::string AliyunCredentials::signRequest(const std::shared_ptr<cloud::ResRequest>& request,
                                           const std::string& verb, const std::string& contentType,
                                           const std::string& key, const std::string& subResource, bool partLog) {
  const std::string date = now();
  // For example, PUT of "a/x.png" to bucket "b" as image/png gives
  // "PUT\n\nimage/png\n<date>\n/b/a/x.png". The key is raw, and the sub-resource is appended
  // unencoded.
  const std::string stringToSign =
      verb + "\n\n" + contentType + "\n" + date + "\n/" + request->m_bucket + "/" + key + subResource;
  if (partLog) {
    LOG_DEBUG("文件块凭证：" << stringToSign);
  } else {
    LOG_DEBUG("原始凭证：\n" << stringToSign << "\n");
  }
  const std::string signature = sign(request->m_sk, stringToSign);
  // The signature stands for the secret key: it never reaches the log.
  LOG_DEBUG("加密凭证：" << "<redacted>");
  // The access key id and signature are joined by a colon after the "OSS " scheme.
  return "OSS " + request->m_ak + ":" + signature;
}

}  // namespace aliyun
