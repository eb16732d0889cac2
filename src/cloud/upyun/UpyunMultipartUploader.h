#pragma once
// Uploads one local file larger than 5 MiB to Upyun through its block
// interface: an init that opens the upload (save_token, token_secret), one
// form POST per 4 MiB block signed with the token_secret, and a merge. Every
// run sends a new init: the token_secret is never written down, and the
// service answers the same file with the same open upload and the blocks
// it holds, from which a resumed run goes on. A merge the service refuses
// for good drops the resume file. The run, the block loop and the resume
// file are the bases'. Driven once by the cloud poster on its upload
// thread.
#include <string>

#include "src/cloud/BlockUploader.h"
#include "src/cloud/upyun/UpyunCredentials.h"

namespace upyun {

class UpyunMultipartUploader : public cloud::BlockUploader {
 public:
  // Takes save_token, token_secret and the blocks the service holds from
  // the init reply; false when it is not JSON or lacks either text.
  bool parseInitiate(const std::string& reply);

 protected:
  bool initiate() override;
  bool uploadPart(const cloud::PartData& part) override;
  bool complete() override;
  // Hex MD5 of the block: its "block_hash", which the resume file records.
  std::string partDigest(const char* data, int length) override;
  // A merge refused for good (RefusesTheBlocks).
  bool isUnknownUpload(const cloud::CloudReply& reply) override;

  Json::Value blockRecord(const cloud::Part& block) const override;
  std::shared_ptr<cloud::Part> restoreBlock(const Json::Value& record) const override;

 private:
  // One url-encoded init or merge request; false when it was not carried
  // out (failure logged under caption).
  bool sendPolicy(const std::string& policy, const std::string& signature, const char* caption,
                  cloud::CloudReply& reply);

  UpyunResult m_session;
  // How many blocks, from the first on, the service said it holds at the
  // init; -1 when its answer did not say.
  int m_held = -1;
};

}  // namespace upyun
