/*
 * Builds the signed form POST that COS file requests share, and reads COS JSON replies into a
 * CosReply. ReadCosReply accepts "code" as a JSON integer or as decimal text, and otherwise leaves
 * the reply invalid.
 */
#include "src/cloud/qcloud/QCloudFileApi.h"

#include <cerrno>
#include <cstdlib>

#include "foundation/JsonText.h"
#include "foundation/MemFile.h"
#include "src/cloud/qcloud/QCloudCredentials.h"
#include "src/cloud/qcloud/QCloudUri.h"

namespace qcloud {

namespace {

// A whole decimal integer text with an optional "-" ("-4018"); nothing
// else, no blanks.
bool ParseInteger(const std::string& text, int64_t& value) {
  // Skips one leading "-". An empty text, or a lone "-", leaves first equal to the size and is
  // refused.
  const size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
  // "-" plus 19 digits is the longest int64 text, so a longer text fails before strtoll.
  if (first == text.size() || text.size() > 20) return false;
  for (size_t i = first; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
  // A digit string beyond the int64 range, such as "99999999999999999999", sets ERANGE and is
  // refused.
  if (errno != 0) return false;
  value = parsed;
  return true;
}

}  // namespace

cloud::CloudRequest FormRequest(const std::shared_ptr<cloud::ResRequest>& record, MemFile& form) {
  cloud::CloudRequest request;
  // The form was written with the boundary of every header set.
  request.header.set("Authorization", QCloudCredentials().sign(record));
  request.header.setContentLength(form.size());
  request.path = QCloudUri().objectPath(record);
  // The body points into form's buffer and is not copied, so form must live until the request is
  // sent.
  request.body = form.getBuffer();
  request.bodyLength = form.size();
  return request;
}

CosReply ReadCosReply(const std::string& body) {
  CosReply reply;
  Json::Value root;
  // A reply that is not JSON, or not an object, stays invalid with code 0.
  if (!ReadJson(body, root) || !root.isObject()) return reply;
  const Json::Value& code = root["code"];
  if (code.isInt64()) {
    reply.code = code.asInt64();
    reply.valid = true;
  } else if (code.isString()) {
    // For example, "-4018" as text becomes the code -4018, and a text like "abc" leaves the reply
    // invalid.
    reply.valid = ParseInteger(code.asString(), reply.code);
  }
  if (root.isMember("data")) reply.data = root["data"];
  return reply;
}

}  // namespace qcloud
