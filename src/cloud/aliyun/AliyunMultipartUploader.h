#pragma once
// Uploads one local file larger than 5 MiB to Aliyun OSS with its multipart
// protocol: initiate, one PUT per 5 MiB part, complete. The run, the part
// loop, the S3-style steps and the resume file are the multipart base's;
// this class says what OSS's three requests are and which answers prove
// them. The parts and the complete go to the key the initiate answered,
// which must be the object key asked for; a resume file of another key is
// not used. Driven once by the cloud poster on its upload thread.
#include <string>

#include "src/cloud/MultipartUploader.h"

namespace aliyun {

class AliyunMultipartUploader : public cloud::MultipartUploader {
 protected:
  bool initiate() override;
  bool uploadPart(const cloud::PartData& part) override;
  bool complete() override;
  // Hex SHA-1 of the part, which the resume file records (computed on the
  // reader thread beside the object checksum; SHA-1 keeps pace with the
  // transfer where MD5 slowed it).
  std::string partDigest(const char* data, int length) override;
  // The object key with its folder.
  std::string resumeKey() override;
  // The Code of OSS's Error document.
  std::string refusalCode(const cloud::CloudReply& reply) override;
};

}  // namespace aliyun
