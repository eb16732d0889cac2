#pragma once
// Sends one local file of at most 5 MiB to Amazon S3 in a single signed
// PUT. The run is the base's single-request step; this class says what the
// PUT is and which answer proves it. Driven once by the cloud poster on its
// upload thread.
#include <memory>

#include "src/cloud/Skyhaul.h"

namespace aws {

class AwsObjectUploader : public cloud::Skyhaul {
 public:
  // resume is ignored.
  void post(bool resume) override;

 private:
  // The signed PUT of the whole file.
  cloud::CloudRequest request(const std::shared_ptr<BufferView<char>>& file);
};

}  // namespace aws
