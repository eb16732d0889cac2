/*
 * Builds the bucket path and normalizes object paths.
 */
#include "src/cloud/upyun/UpyunUri.h"

#include "foundation/StringUtil.h"
#include "src/cloud/ResRequest.h"

namespace upyun {

std::wstring UpyunUri::bucketPath(const std::shared_ptr<cloud::ResRequest>& request) {
  return L"/" + AnsiToWide(request->m_bucket) + L"/";
}

std::string UpyunUri::ServicePath(const std::string& key) {
  std::string path = "/";
  for (char c : key) {
    // A slash right after another is skipped, the leading "/" included: "a//b/" becomes "/a/b/".
    if (c == '/' && path.back() == '/') continue;
    path += c;
  }
  return path;
}

}  // namespace upyun
