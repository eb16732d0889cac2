#pragma once
// The path of every COS file request: "/files/v1/" + appid + "/" + bucket
// + "/" + the object key (folder and file key). Each piece is
// percent-encoded as the COS SDKs send it (A-Z a-z 0-9 - . _ ~ kept, and
// the key's "/"), so no appid, bucket or folder text can leave its place in
// the path: a blank, "?" or "#" in a folder name stays part of the key.
#include <memory>
#include <string>

#include "src/cloud/Multipart.h"

namespace qcloud {

// Every byte but A-Z a-z 0-9 - . _ ~ as "%XX" (upper-case hex); "/" too
// unless keepSlash.
std::string PathEncode(const std::string& text, bool keepSlash);

class QCloudUri : public cloud::CloudUri {
 public:
  std::wstring objectPath(const std::shared_ptr<cloud::ResRequest>& request) override;
};

}  // namespace qcloud
