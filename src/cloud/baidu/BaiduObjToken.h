#pragma once
// The signer of the single PUT of a whole file.
#include "src/cloud/baidu/BaiduCredentials.h"

namespace baidu {

class BaiduObjToken : public BaiduCredentials {
 public:
  // headers: the PUT's headers (Content-Type, Content-Length,
  // x-bce-content-sha256), all of which are signed.
  std::string sign(const std::shared_ptr<cloud::ResRequest>& request, const HttpHeader& headers);
  using cloud::Credentials::sign;
};

}  // namespace baidu
