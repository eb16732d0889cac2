#pragma once
// Sends one local file of at most 4 MiB to Tencent COS in a single signed
// form POST of the file API ("op=upload", the file's SHA-1 in "sha", the
// bytes in "filecontent"). The run is the base's single-request step; this
// class says what the POST is and which answer proves it. Driven once by
// the cloud poster on its upload thread.
#include <memory>
#include <string>

#include "src/cloud/Skyhaul.h"

class MemFile;

namespace qcloud {

class QCloudObjUploader : public cloud::Skyhaul {
 public:
  // resume is ignored.
  void post(bool resume) override;

  // A 400 reply: true when it says the file is already stored (-4018).
  static bool parseReply(const std::string& reply);

 private:
  // The signed form POST of the whole file, its body written into form.
  cloud::CloudRequest request(const std::shared_ptr<BufferView<char>>& file, MemFile& form);
  // A 200 with the service's code 0 (or "already stored"), or a 400 that
  // says the file is already stored.
  static bool stored(const cloud::CloudReply& reply);
};

}  // namespace qcloud
