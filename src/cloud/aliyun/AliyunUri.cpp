/*
 * Builds OSS request paths. The object key is percent-encoded with its slashes kept, then followed
 * by a query. Part and complete paths use the key the initiate answered and encode the upload id
 * with no slash kept.
 */
#include "src/cloud/aliyun/AliyunUri.h"

#include <cstring>

#include "foundation/StringUtil.h"
#include "src/cloud/ResRequest.h"

namespace aliyun {

namespace {

std::wstring KeyPath(const std::string& key, const std::string& query) {
  return Utf8ToWide("/" + OssEncode(key, true) + query);
}

}  // namespace

// Keeps letters, digits and -_.!~*'() as they are, and keeps "/" when keepSlash is set. For
// example, "a b/c" becomes "a%20b/c", or "a%20b%2Fc" without keepSlash.
std::string OssEncode(const std::string& text, bool keepSlash) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    // The c test matters because strchr also matches the terminating NUL. Without it, a zero byte
    // would pass through unencoded.
    if (alnum || (c && std::strchr("-_.!~*'()", c)) || (keepSlash && c == '/')) {
      out.push_back(static_cast<char>(c));
    } else {
      // Uppercase hex of the high and low nibble, so a space (0x20) becomes "%20".
      out += {'%', kDigits[c >> 4], kDigits[c & 15]};
    }
  }
  return out;
}

std::wstring AliyunUri::objectPath(const std::shared_ptr<cloud::ResRequest>& request) {
  return KeyPath(request->objectKey(), "");
}

std::wstring AliyunUri::initiatePath(const std::shared_ptr<cloud::ResRequest>& request) {
  return KeyPath(request->objectKey(), "?uploads");
}

std::wstring AliyunUri::partPath(int partNumber, const cloud::CloudResult& result) {
  // The part number is digits and goes in raw; only the upload id is encoded.
  return KeyPath(result.key,
                 "?partNumber=" + IntToString(partNumber) + "&uploadId=" + OssEncode(result.uploadId, false));
}

std::wstring AliyunUri::completePath(const std::shared_ptr<cloud::ResRequest>&, const cloud::CloudResult& result) {
  return KeyPath(result.key, "?uploadId=" + OssEncode(result.uploadId, false));
}

}  // namespace aliyun
