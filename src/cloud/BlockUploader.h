#pragma once
// The base of the block uploaders (Upyun, Qiniu): the multipart run with
// blocks of 4 MiB, the block step, and the one writer and reader of their
// resume file beside the local file (path + ".cloud.cfg"). The provider says
// what its requests are, which block answers prove them and what one
// acknowledged block records. The file names the
// configured url ("hostPre", "url"), never the host a service redirected
// to, and no token or secret; it is written whole to a temporary file and
// renamed into place, and used only when every member matches this upload,
// its object key ("key": folder, checksum, extension) included. A finishing
// request (merge, file creation) that the service refuses for good drops
// it, so that the next post starts afresh.
// post() runs on the cloud poster's upload thread.
#include <json/value.h>

#include <memory>

#include "src/cloud/MultipartUploader.h"

namespace cloud {

class BlockUploader : public MultipartUploader {
 public:
  static constexpr int32_t kBlockSize = 4194304;

  BlockUploader();

  // Restores the acknowledged blocks and the counters when the file was
  // written for this file (md5, size, block count), object key, bucket and
  // configured url, and lists exactly its "blockCur" blocks in order;
  // anything else (also a file without "key", written before it was
  // recorded) restores nothing and the upload starts afresh.
  void loadResume() override;
  // Writes the file of the current state; a failure is logged and the
  // upload goes on.
  void saveResume() override;

 protected:
  // The provider's members of one block's record in the file ("index", the
  // zero-based block index, is added by the writer). The part list keeps
  // blocks under their 1-based number, as every multipart uploader does.
  virtual Json::Value blockRecord(const Part& block) const = 0;
  // The block a record stands for (its index set by the caller), or none
  // when the record cannot stand for an acknowledged block.
  virtual std::shared_ptr<Part> restoreBlock(const Json::Value& record) const = 0;

  // The block step: request carries part's bytes in its body; a 200 whose
  // body is a JSON object, the service's record of the block, goes to
  // answer for the provider to check; anything else is logged and false.
  bool sendBlock(const PartData& part, CloudRequest request, Json::Value& answer);

  // Whether a refused merge or file creation is the service's definite word
  // that the blocks of this upload can never make the object (it forgot the
  // upload or the blocks' contexts, lacks blocks, or holds other bytes): a
  // 4xx with the service's JSON record of the refusal. A refused signature
  // or permission, a timeout, throttling, a 5xx, or a page from something
  // in between says nothing of the blocks: the resume file stays for them.
  static bool RefusesTheBlocks(const CloudReply& reply);

 private:
  // The url texts of this upload as the file holds them.
  std::string recordedUrl();
};

}  // namespace cloud
