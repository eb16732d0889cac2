#pragma once
// Sends one local file of at most 4 MiB to Baidu BOS in a single signed
// PUT, under the folder + checksum + extension key, with the file's
// SHA-256 for the service to check. The run is the base's single-request
// step; this class says what the PUT is and which answer proves it. Driven
// once by the cloud poster on its upload thread.
#include <memory>

#include "src/cloud/Skyhaul.h"

namespace baidu {

class BaiduObjUploader : public cloud::Skyhaul {
 public:
  // resume is ignored.
  void post(bool resume) override;

 private:
  // The signed PUT of the whole file.
  cloud::CloudRequest request(const std::shared_ptr<BufferView<char>>& file);
};

}  // namespace baidu
