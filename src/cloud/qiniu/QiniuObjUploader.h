#pragma once
// Sends one local file of at most 4 MiB to Qiniu in a single form upload
// (token, key, name, the file's CRC-32 and the file). The run is the base's
// single-request step; this class says what the POST is and which answer
// proves it. Driven once by the cloud poster on its upload thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "src/cloud/Skyhaul.h"

class MemFile;

namespace qiniu {

// The CRC-32 of zlib (what Qiniu checks a form upload and a block by).
uint32_t Crc32(const char* data, size_t length);

// True when a reply is Qiniu's record of the object stored under
// objectKey: JSON with its "hash" and that "key".
bool IsStoredReply(const std::string& reply, const std::string& objectKey);

// The status with which Qiniu answers an upload whose key is already
// stored: the object is there.
constexpr int kFileExists = 614;

class QiniuObjUploader : public cloud::Skyhaul {
 public:
  // resume is ignored.
  void post(bool resume) override;

 private:
  // The form upload of the whole file, its body written into form.
  cloud::CloudRequest request(const std::shared_ptr<BufferView<char>>& file, MemFile& form);
};

}  // namespace qiniu
