#pragma once
// Uploads one local file larger than 5 MiB to Amazon S3 with the multipart
// protocol: initiate, one PUT per 5 MiB part, complete. The run, the part
// loop, the S3-style steps and the resume file are the multipart base's;
// this class says what S3's three requests are and which answers prove
// them. Driven once by the cloud poster on its upload thread.
#include <string>

#include "src/cloud/MultipartUploader.h"

namespace aws {

class AwsMultipartUploader : public cloud::MultipartUploader {
 protected:
  bool initiate() override;
  bool uploadPart(const cloud::PartData& part) override;
  bool complete() override;
  // Hex SHA-256 of the part: its payload hash.
  std::string partDigest(const char* data, int length) override;
  // The Code of S3's Error document.
  std::string refusalCode(const cloud::CloudReply& reply) override;
};

}  // namespace aws
