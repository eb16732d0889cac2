/*
 * Builds and signs the three JSON policies of Upyun's block upload. initPolicy stamps a new
 * expiration and signs with the request's secret. blockPolicy and the merge sign with the init
 * reply's token_secret and carry its save_token. The merge's two calls depend on their order:
 * mergeSignature stores m_expiration, and mergePolicy rebuilds the same text from it, so the
 * policy and its signature name one expiration.
 */
#include "src/cloud/upyun/UpyunCredentials.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <json/value.h>

#include <locale>

#include "foundation/JsonText.h"
#include "src/cloud/ResRequest.h"

namespace upyun {

std::shared_ptr<UpyunToken> UpyunCredentials::initPolicy(const std::shared_ptr<cloud::ResRequest>& request,
                                                         int64_t fileSize, int blockCount) {
  Json::Value policy(Json::objectValue);
  policy["expiration"] = static_cast<Json::Int64>(expiration());
  policy["file_blocks"] = blockCount;
  // The merge holds the file's MD5 to this text as lower-case hex; the
  // page's may be upper-case (the object key keeps the page's text).
  policy["file_hash"] = boost::algorithm::to_lower_copy(request->m_md5, std::locale::classic());
  policy["file_size"] = static_cast<Json::Int64>(fileSize);
  // The policy path is the object key behind one slash: key "a/b.jpg" gives "/a/b.jpg".
  policy["path"] = "/" + request->objectKey();
  return signPolicy(WriteJson(policy), request->m_sk);
}

std::shared_ptr<UpyunToken> UpyunCredentials::blockPolicy(const UpyunResult& result, int blockIndex,
                                                          const std::string& blockHash) {
  Json::Value policy(Json::objectValue);
  policy["block_hash"] = blockHash;
  policy["block_index"] = blockIndex;
  policy["expiration"] = static_cast<Json::Int64>(expiration());
  policy["save_token"] = result.save_token;
  return signPolicy(WriteJson(policy), result.token_secret);
}

std::string UpyunCredentials::mergeSignature(const UpyunResult& result) {
  // Called only for its effect: it stores a new m_expiration, which mergeText then reads.
  expiration();
  return signPolicy(mergeText(result), result.token_secret)->signature;
}

std::string UpyunCredentials::mergePolicy(const UpyunResult& result) {
  // No new expiration is taken here, so the text repeats the one mergeSignature signed.
  return signPolicy(mergeText(result), result.token_secret)->policy;
}

std::string UpyunCredentials::mergeText(const UpyunResult& result) const {
  Json::Value policy(Json::objectValue);
  policy["expiration"] = static_cast<Json::Int64>(m_expiration);
  policy["save_token"] = result.save_token;
  return WriteJson(policy);
}

}  // namespace upyun
