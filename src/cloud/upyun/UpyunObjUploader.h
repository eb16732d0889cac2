#pragma once
// Sends one local file of at most 5 MiB to Upyun in a single form upload
// (multipart/form-data POST with the signed policy). Driven once by the
// cloud poster on its upload thread.
#include <string>

#include "src/cloud/Skyhaul.h"

namespace upyun {

class UpyunObjUploader : public cloud::Skyhaul {
 public:
  // resume is ignored.
  void post(bool resume) override;
  void postAsync() override;

  // True when a form upload's reply is Upyun's record of the stored object
  // (code 200, the object's path).
  static bool IsStoredReply(const std::string& reply, const std::string& objectKey);

 private:
  void upload();
};

}  // namespace upyun
