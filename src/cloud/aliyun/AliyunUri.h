#pragma once
// The request paths of the OSS uploads. The key goes on the wire
// percent-encoded as the OSS SDK sends it (encodeURIComponent, "/" kept);
// the service decodes it back to the raw key that the signature names.
#include <memory>
#include <string>

#include "src/cloud/Multipart.h"

namespace aliyun {

// Every byte but A-Z a-z 0-9 - _ . ! ~ * ' ( ) as "%XX" (upper-case hex);
// "/" too unless keepSlash.
std::string OssEncode(const std::string& text, bool keepSlash);

class AliyunUri : public cloud::CloudUri {
 public:
  // "/" + the object key (folder included).
  std::wstring objectPath(const std::shared_ptr<cloud::ResRequest>& request) override;
  std::wstring initiatePath(const std::shared_ptr<cloud::ResRequest>& request) override;
  // To the key of the initiate's answer.
  virtual std::wstring partPath(int partNumber, const cloud::CloudResult& result);
  std::wstring completePath(const std::shared_ptr<cloud::ResRequest>& request,
                            const cloud::CloudResult& result) override;
};

}  // namespace aliyun
