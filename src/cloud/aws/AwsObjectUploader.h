#pragma once
// Sends one local file of at most 5 MiB to Amazon S3 in a single signed
// PUT. Driven once by the cloud poster on its upload thread.
#include <string>

#include "src/cloud/Skyhaul.h"

namespace aws {

class AwsObjectUploader : public cloud::Skyhaul {
 public:
  // resume is ignored.
  void post(bool resume) override;
  void postAsync() override;

  // Bytes-sent report of the request (HTTP client's thread).
  void onBytesSent(unsigned long n);
  // The provider stored the file; etag is not used.
  void onComplete(std::string etag);

 private:
  void upload();
};

}  // namespace aws
