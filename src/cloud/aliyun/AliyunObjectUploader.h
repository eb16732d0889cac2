#pragma once
// Sends one local file of at most 5 MiB to Aliyun OSS in a single signed
// PUT, under the folder + checksum + extension key. Driven once by the
// cloud poster on its upload thread.
#include "src/cloud/Skyhaul.h"

namespace aliyun {

class AliyunObjectUploader : public cloud::Skyhaul {
 public:
  // resume is ignored.
  void post(bool resume) override;
  void postAsync() override;

 private:
  void upload();
};

}  // namespace aliyun
