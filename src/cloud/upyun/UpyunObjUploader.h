#pragma once
// Sends one local file of at most 5 MiB to Upyun in a single form upload
// (multipart/form-data POST with the signed policy). The run is the base's
// single-request step; this class says what the POST is and which answer
// proves it. Driven once by the cloud poster on its upload thread.
#include <memory>
#include <string>

#include "src/cloud/Skyhaul.h"

class MemFile;

namespace upyun {

class UpyunObjUploader : public cloud::Skyhaul {
 public:
  // resume is ignored.
  void post(bool resume) override;

  // True when a form upload's reply is Upyun's record of the stored object
  // (code 200, the object's path as the service names it).
  static bool IsStoredReply(const std::string& reply, const std::string& objectKey);

 private:
  // The form upload of the whole file, its body written into form.
  cloud::CloudRequest request(const std::shared_ptr<BufferView<char>>& file, MemFile& form);
};

}  // namespace upyun
