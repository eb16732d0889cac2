#pragma once
// Sends one local file of at most 4 MiB to Baidu BOS in a single signed
// PUT, under the folder + checksum + extension key, with the file's
// SHA-256 for the service to check. Driven once by the cloud poster on its
// upload thread.
#include "src/cloud/Skyhaul.h"

namespace baidu {

class BaiduObjUploader : public cloud::Skyhaul {
 public:
  // resume is ignored.
  void post(bool resume) override;

 private:
  void upload();
};

}  // namespace baidu
