/*
 * Signs BOS's initiate, part and complete requests through signRequest, each against the object
 * key. The query parameters are given as a map that signRequest encodes and sorts.
 */
#include "src/cloud/baidu/BaiduMultipartToken.h"

#include "foundation/StringUtil.h"
#include "src/cloud/ResRequest.h"

namespace baidu {

std::string BaiduMultipartToken::signInitiate(const std::shared_ptr<cloud::ResRequest>& request,
                                              const HttpHeader& headers) {
  // The query has one parameter with an empty value, which signRequest renders as "uploads=".
  return signRequest(request, "POST", request->objectKey(), {{"uploads", ""}}, headers);
}

std::string BaiduMultipartToken::signPart(const std::shared_ptr<cloud::ResRequest>& request, int partNumber,
                                          const std::string& uploadId, const HttpHeader& headers) {
  // partNumber is the 1-based number the uploader passes. uploadId comes from the initiate answer
  // and is encoded by signRequest, not here.
  return signRequest(request, "PUT", request->objectKey(),
                     {{"partNumber", IntToString(partNumber)}, {"uploadId", uploadId}}, headers);
}

std::string BaiduMultipartToken::signComplete(const std::shared_ptr<cloud::ResRequest>& request,
                                              const std::string& uploadId, const HttpHeader& headers) {
  return signRequest(request, "POST", request->objectKey(), {{"uploadId", uploadId}}, headers);
}

}  // namespace baidu
