#pragma once
// The request paths of the Qiniu uploads: "/" for the form upload,
// "/mkblk/SIZE" for a block, and "/mkfile/SIZE/key/KEY" (the object key in
// URL-safe Base64) for the file made of the blocks.
#include <cstdint>
#include <memory>
#include <string>

#include "src/cloud/Multipart.h"

namespace qiniu {

class QiniuUri : public cloud::CloudUri {
 public:
  std::wstring objectPath(const std::shared_ptr<cloud::ResRequest>& request) override;
  virtual std::wstring makeBlockPath(int blockSize);
  virtual std::wstring makeFilePath(const std::shared_ptr<cloud::ResRequest>& request, int64_t fileSize);
};

}  // namespace qiniu
