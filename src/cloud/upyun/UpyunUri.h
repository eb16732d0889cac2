#pragma once
// The object path of every Upyun request (form upload, init, blocks,
// merge): the bucket between two slashes.
#include <memory>
#include <string>

#include "src/cloud/Multipart.h"

namespace upyun {

class UpyunUri {
 public:
  virtual ~UpyunUri() = default;
  std::wstring bucketPath(const std::shared_ptr<cloud::ResRequest>& request);
};

}  // namespace upyun
