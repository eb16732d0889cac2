/*
 * Signs the whole-file PUT against the object key with no query parameters.
 */
#include "src/cloud/baidu/BaiduObjToken.h"

#include "src/cloud/ResRequest.h"

namespace baidu {

std::string BaiduObjToken::sign(const std::shared_ptr<cloud::ResRequest>& request, const HttpHeader& headers) {
  return signRequest(request, "PUT", request->objectKey(), {}, headers);
}

}  // namespace baidu
