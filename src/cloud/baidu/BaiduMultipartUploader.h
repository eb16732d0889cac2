#pragma once
// Uploads one local file larger than 4 MiB to Baidu BOS in 5 MiB parts:
// initiate (JSON answer), one PUT per part, complete (JSON part list and
// JSON answer). The run, the part loop, the S3-style steps and the resume
// file are the multipart base's; this class says what BOS's three requests
// are and which answers prove them. A resume file of another object key is
// not used. Driven once by the cloud poster on its upload thread.
#include <string>

#include "src/cloud/MultipartUploader.h"

namespace baidu {

// The complete request's body: {"parts":[{"eTag":..,"partNumber":n},..]}
// in ascending part number, as jsoncpp's styled text.
std::string CompleteBody(const cloud::Multipart& parts);

class BaiduMultipartUploader : public cloud::MultipartUploader {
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
  // The "code" of BOS's JSON error.
  std::string refusalCode(const cloud::CloudReply& reply) override;
};

}  // namespace baidu
