#pragma once
// The OSS header signature (version 1) as the Aliyun uploaders use it:
// Base64 of HMAC-SHA1, keyed with the secret key, over five lines: the
// verb, an empty Content-MD5, the Content-Type the request carries (empty
// when it carries none), the "Date" header and the canonical resource
// "/" + bucket + "/" + key in raw UTF-8 + the sub-resource. No x-oss-
// header is ever sent, so none is signed. The subclasses name the request.
// Made on the stack for one request, on the upload thread.
#include <memory>
#include <string>

#include "src/cloud/Credentials.h"

namespace cloud {
class ResRequest;
}

namespace aliyun {

class AliyunCredentials : public cloud::Credentials {
 protected:
  // Fixes the request time (getDate() then gives the "Date" header) and
  // returns "OSS " + access key id + ":" + signature. key is the object key
  // as the request sends it, before percent-encoding. partLog writes the
  // string to sign under a part's caption.
  std::string signRequest(const std::shared_ptr<cloud::ResRequest>& request, const std::string& verb,
                          const std::string& contentType, const std::string& key, const std::string& subResource,
                          bool partLog);
};

}  // namespace aliyun
