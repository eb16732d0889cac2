#pragma once
// The wire form of the COS file API that both uploaders speak: every
// request is a signed multipart/form-data POST to the file's path, every
// reply a JSON object {"code":N,"message":...,"data":{...}}. "code" 0 is the
// service's evidence of success and -4018 says the file is already stored;
// the code may come as a number or as its text. Anything else (not JSON,
// not an object, a code of another kind) is a reply that proves nothing.
#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>

#include "src/cloud/CloudRequest.h"

class MemFile;

namespace cloud {
class ResRequest;
}

namespace qcloud {

// The POST of form (which must outlive the request) to the file's path,
// with a fresh signature and the form's length.
cloud::CloudRequest FormRequest(const std::shared_ptr<cloud::ResRequest>& record, MemFile& form);

// The service's answer for a file that is already stored.
constexpr int64_t kAlreadyStored = -4018;

struct CosReply {
  bool valid = false;  // a JSON object with an integral "code"
  int64_t code = 0;
  Json::Value data;    // the "data" member (null when absent)

  bool succeeded() const { return valid && code == 0; }
  bool alreadyStored() const { return valid && code == kAlreadyStored; }
};

CosReply ReadCosReply(const std::string& body);

}  // namespace qcloud
