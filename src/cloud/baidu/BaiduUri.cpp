/*
 * Builds every BOS request path the same way: "/" plus the encoded object key, then a query chosen
 * by the request kind (none, initiation, completion or part).
 */
#include "src/cloud/baidu/BaiduUri.h"

#include "foundation/StringUtil.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/baidu/BaiduCredentials.h"

namespace baidu {

namespace {

// The key keeps its "/" separators; the query is appended as given, so each caller encodes its own
// values.
std::wstring KeyPath(const std::shared_ptr<cloud::ResRequest>& request, const std::string& query) {
  return Utf8ToWide("/" + BceEncode(request->objectKey(), true) + query);
}

}  // namespace

std::wstring BaiduUri::objectPath(const std::shared_ptr<cloud::ResRequest>& request) { return KeyPath(request, ""); }

std::wstring BaiduUri::initiatePath(const std::shared_ptr<cloud::ResRequest>& request) {
  return KeyPath(request, "?uploads");
}

std::wstring BaiduUri::completePath(const std::shared_ptr<cloud::ResRequest>& request,
                                    const cloud::CloudResult& result) {
  return KeyPath(request, "?uploadId=" + BceEncode(result.uploadId, false));
}

std::wstring BaiduUri::partPath(int partNumber, const std::shared_ptr<cloud::ResRequest>& request,
                                const cloud::CloudResult& result) {
  // For example, part 3 of upload id "abc" gives "/KEY?partNumber=3&uploadId=abc", where the
  // upload id's "/" would be encoded.
  return KeyPath(request, "?partNumber=" + IntToString(partNumber) + "&uploadId=" + BceEncode(result.uploadId, false));
}

}  // namespace baidu
