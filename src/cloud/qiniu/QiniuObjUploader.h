#pragma once
// Sends one local file of at most 4 MiB to Qiniu in a single form upload
// (token, key, name, the file's CRC-32 and the file). Driven once by the
// cloud poster on its upload thread.
#include <cstddef>
#include <cstdint>
#include <string>

#include "src/cloud/Skyhaul.h"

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
  void postAsync() override;

 private:
  void upload();
};

}  // namespace qiniu
