#pragma once
// Uploads one local file larger than 4 MiB to Qiniu in blocks: one
// "/mkblk/" per 4 MiB block, whose reply gives the block's context and the
// host for the following requests, then one "/mkfile/" that lists the
// contexts in order. The run, the block loop and the resume file (which
// keeps each block's context) are the bases'; a file creation the service
// refuses for good drops the resume file. Driven once by the cloud poster
// on its upload thread.
#include <string>

#include "src/cloud/BlockUploader.h"

namespace qiniu {

// One acknowledged block: its context, which the file creation names, and
// the checksum the service gave for it (the SHA-1 of its bytes in Base64,
// kept as the service wrote it), which proves a resumed block against the
// file.
class QiniuBlock : public cloud::Part {
 public:
  std::string ctx;
  std::string checksum;
};

// The status with which Qiniu refuses block contexts that expired or that
// another upload host issued.
constexpr int kContextInvalid = 701;

class QiniuMultipartUploader : public cloud::BlockUploader {
 public:
  // The contexts of the acknowledged blocks in order, joined by ",".
  std::string contextList() const;
  // Where the next request of this run goes.
  const std::wstring& uploadUrl() const { return m_uploadUrl; }

 protected:
  // Qiniu opens the upload with its first block: nothing is sent, the run
  // starts at the configured url.
  bool initiate() override;
  bool uploadPart(const cloud::PartData& part) override;
  bool complete() override;
  // The block's CRC-32 in decimal, which the reply's "crc32" must equal.
  std::string partDigest(const char* data, int length) override;
  // A file creation refused for good: RefusesTheBlocks, or the service's
  // own status for contexts that expired or that another host issued.
  bool isUnknownUpload(const cloud::CloudReply& reply) override;
  // Whether the block's recorded "checksum", the service's, decodes to the
  // SHA-1 of data (either Base64 alphabet, padded or not).
  bool recordedPartMatches(const cloud::Part& recorded, const char* data, int length) override;

  Json::Value blockRecord(const cloud::Part& block) const override;
  std::shared_ptr<cloud::Part> restoreBlock(const Json::Value& record) const override;

 private:
  // Follows the host a block reply named, in the configured scheme; a
  // missing or malformed host keeps the current url.
  void followHost(const std::string& host);

  std::wstring m_uploadUrl;
};

}  // namespace qiniu
