#pragma once
// Sends one local file of at most 4 MiB to Tencent COS in a single signed
// form POST of the file API ("op=upload", the file's SHA-1 in "sha", the
// bytes in "filecontent"). Driven once by the cloud poster on its upload
// thread.
#include <string>

#include "src/cloud/Skyhaul.h"

namespace qcloud {

class QCloudObjUploader : public cloud::Skyhaul {
 public:
  // resume is ignored.
  void post(bool resume) override;

  // The provider stored the file (or already held it).
  void onComplete(std::string reply);
  // A 400 reply: complete when it says the file is already stored (-4018),
  // else error.
  void parseReply(const std::string& reply);

 private:
  void upload();
};

}  // namespace qcloud
