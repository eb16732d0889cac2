#pragma once
// The signer of the three multipart requests: initiate (query "uploads="),
// part and complete. headers: the request's own, before Authorization.
#include "src/cloud/baidu/BaiduCredentials.h"

namespace baidu {

class BaiduMultipartToken : public BaiduCredentials {
 public:
  std::string signInitiate(const std::shared_ptr<cloud::ResRequest>& request, const HttpHeader& headers);
  std::string signPart(const std::shared_ptr<cloud::ResRequest>& request, int partNumber, const std::string& uploadId,
                       const HttpHeader& headers);
  std::string signComplete(const std::shared_ptr<cloud::ResRequest>& request, const std::string& uploadId,
                           const HttpHeader& headers);
};

}  // namespace baidu
