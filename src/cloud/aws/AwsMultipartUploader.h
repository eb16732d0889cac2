#pragma once
// Uploads one local file larger than 5 MiB to Amazon S3 with the multipart
// protocol: initiate, one PUT per 5 MiB part, complete. The run, the part
// loop and the resume file are the multipart base's; this class says what
// S3's three requests are. Driven once by the cloud poster on its upload
// thread.
#include <string>

#include "src/cloud/MultipartUploader.h"

namespace aws {

class AwsMultipartUploader : public cloud::MultipartUploader {
 public:
  // False when the reply holds no upload id.
  bool parseInitiate(std::string reply);
  void onInitError(std::string text);
  void onPartError(int index, std::string text);
  void onMergeError(std::string text);

 protected:
  bool initiate() override;
  bool uploadPart(const cloud::PartData& part) override;
  bool complete() override;
  // Hex SHA-256 of the part: its payload hash.
  std::string partDigest(const char* data, int length) override;
};

}  // namespace aws
