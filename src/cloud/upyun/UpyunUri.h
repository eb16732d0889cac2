#pragma once
// The object path of every Upyun request (form upload, init, blocks,
// merge): the bucket between two slashes; and the path by which the
// service names a stored object.
#include <memory>
#include <string>

#include "src/cloud/Multipart.h"

namespace upyun {

class UpyunUri {
 public:
  virtual ~UpyunUri() = default;
  std::wstring bucketPath(const std::shared_ptr<cloud::ResRequest>& request);
  // The path the service names the object of key (or of a path) by: one
  // "/" before it and none doubled, as it stores "/photos" + "/" + key or
  // "a//b/" + key. Its answers are held against this, never against the
  // key as sent.
  static std::string ServicePath(const std::string& key);
};

}  // namespace upyun
