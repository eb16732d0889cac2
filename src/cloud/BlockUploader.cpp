#include "src/cloud/BlockUploader.h"

#include "foundation/JsonText.h"
#include "src/Biz/Log.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ResRequest.h"

namespace cloud {

BlockUploader::BlockUploader() { m_partSize = kBlockSize; }

std::string BlockUploader::recordedUrl() {
  Json::Value texts(Json::objectValue);
  m_request->toJson(texts);
  return texts["url"].asString();
}

void BlockUploader::loadResume() {
  Json::Value root;
  if (!readResume(root)) return;
  // Written for this file, object and bucket, from the url this upload
  // starts at. The object key holds the folder: the blocks of an upload
  // into another folder are another upload's.
  const std::string url = recordedUrl();
  if (TextMember(root, "md5") != m_request->m_md5 || TextMember(root, "key") != m_request->objectKey() ||
      TextMember(root, "bucket") != m_request->m_bucket || TextMember(root, "hostPre") != url ||
      TextMember(root, "url") != url)
    return;
  const Json::Value& count = root["blockCount"];
  if (!count.isInt() || count.asInt() != m_blockCount) return;
  const int blockCur = recordedPartCount(root);
  if (blockCur < 0) return;

  // Exactly the acknowledged blocks, in order: record i is block i.
  const Json::Value& blocks = root["blocks"];
  if (!(blocks.isArray() || (blocks.isNull() && blockCur == 0)) || static_cast<int>(blocks.size()) != blockCur)
    return;
  Multipart restored;
  for (int i = 0; i < blockCur; ++i) {
    const Json::Value& record = blocks[i];
    if (!record.isObject() || !record["index"].isInt() || record["index"].asInt() != i) return;
    std::shared_ptr<Part> block = restoreBlock(record);
    if (!block) return;
    block->index = i + 1;
    restored.m_parts[i + 1] = block;
  }

  restoreCounters(blockCur);
  m_parts = restored;
}

void BlockUploader::saveResume() {
  Json::Value root(Json::objectValue);
  m_request->toJson(root);
  Json::Value blocks(Json::arrayValue);
  for (const auto& entry : m_parts.m_parts) {
    Json::Value record = blockRecord(*entry.second);
    record["index"] = entry.first - 1;
    blocks.append(record);
  }
  // Where the next run starts: the configured url, never a host the
  // service named on the way.
  root["hostPre"] = root["url"];
  root["key"] = m_request->objectKey();
  root["tokenTime"] = "";
  writeResume(root, blocks);
}

bool BlockUploader::RefusesTheBlocks(const CloudReply& reply) {
  const int status = reply.status;
  if (status < 400 || status > 499) return false;
  if (status == 401 || status == 403 || status == 407 || status == 408 || status == 429) return false;
  Json::Value root;
  return ReadJson(reply.body, root) && root.isObject();
}

bool BlockUploader::sendBlock(const PartData& part, CloudRequest request, Json::Value& answer) {
  request.partLen = part.length;
  CloudReply reply;
  if (!sendLogged(request, reply, PartFailed(part.index))) return false;
  if (reply.status != 200 || !ReadJson(reply.body, answer) || !answer.isObject()) {
    LOG_DEBUG(PartFailed(part.index) << "HTTP " << reply.status);
    return false;
  }
  return true;
}

}  // namespace cloud
