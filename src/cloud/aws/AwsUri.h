#pragma once
// The request paths of the S3 uploads, percent-encoded exactly as the
// signers put them into the canonical request: the key as one path
// segment, the upload id as a query value.
#include <memory>
#include <string>

#include "src/cloud/Multipart.h"

namespace aws {

// Every byte but A-Z a-z 0-9 - . _ ~ as "%XX" (upper-case hex); "/" too
// unless keepSlash.
std::string UriEncode(const std::string& text, bool keepSlash);

// "/" + the encoded key of the request (the checksum and the extension).
std::string CanonicalKeyPath(const std::shared_ptr<cloud::ResRequest>& request);
// "partNumber=N&uploadId=ID" with the id encoded.
std::string PartQuery(int partNumber, const std::string& uploadId);
// "uploadId=ID" with the id encoded.
std::string CompleteQuery(const std::string& uploadId);

class AwsUri : public cloud::CloudUri {
 public:
  std::wstring objectPath(const std::shared_ptr<cloud::ResRequest>& request) override;
  std::wstring initiatePath(const std::shared_ptr<cloud::ResRequest>& request) override;
  std::wstring completePath(const std::shared_ptr<cloud::ResRequest>& request,
                            const cloud::CloudResult& result) override;
  virtual std::wstring partPath(const std::shared_ptr<cloud::ResRequest>& request, int partNumber,
                                const cloud::CloudResult& result);
};

}  // namespace aws
