#pragma once
// What the central tables know of one storage provider: its name, the
// record type of its account, the size above which a file goes in parts,
// the checksum it requires, and its two uploaders. Each provider folder
// exports one (e.g. aws::Provider()); src/cloud/Providers.cpp lists them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace cloud {

class ResRequest;
class Skyhaul;

struct ProviderDescriptor {
  using RequestMaker = std::function<std::shared_ptr<ResRequest>()>;
  using UploaderMaker = std::function<std::shared_ptr<Skyhaul>()>;

  std::string name;  // the "Cloud" object's "name", exact bytes
  RequestMaker makeRequest;
  // A file larger than this many bytes gets the multipart uploader.
  int64_t threshold = 0;
  // The checksum the provider names its objects by, whatever "CryptoType"
  // says; empty when the page's choice stands.
  std::string forcedChecksum;
  // Empty while the provider has no uploaders: its uploads then answer
  // "post_error" 0.
  UploaderMaker makeObjectUploader;
  UploaderMaker makeMultipartUploader;
};

}  // namespace cloud
