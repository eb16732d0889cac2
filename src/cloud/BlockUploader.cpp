#include "src/cloud/BlockUploader.h"

#include <algorithm>
#include <filesystem>

#include "foundation/JsonText.h"
#include "foundation/StringUtil.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/ResumeFile.h"

namespace cloud {

namespace {

std::filesystem::path NativePath(const std::wstring& path) { return std::filesystem::path(WideToUtf8(path)); }

std::string TextOf(const Json::Value& root, const char* name) {
  const Json::Value& v = root[name];
  return v.isString() ? v.asString() : std::string();
}

}  // namespace

BlockUploader::BlockUploader() { m_partSize = kBlockSize; }

std::string BlockUploader::recordedUrl() {
  Json::Value texts(Json::objectValue);
  m_request->toJson(texts);
  return texts["url"].asString();
}

void BlockUploader::loadResume() {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(NativePath(m_request->m_localPath), ec)) return;
  std::string text;
  if (!ReadResumeText(m_request->resumePath(), text)) return;
  Json::Value root;
  if (!ReadJson(text, root) || !root.isObject()) return;

  // Written for this file and bucket, from the url this upload starts at.
  const std::string url = recordedUrl();
  if (TextOf(root, "md5") != m_request->m_md5 || TextOf(root, "bucket") != m_request->m_bucket ||
      TextOf(root, "hostPre") != url || TextOf(root, "url") != url)
    return;
  const Json::Value& fileLen = root["fileLenLoc"];
  const Json::Value& count = root["blockCount"];
  const Json::Value& cur = root["blockCur"];
  const Json::Value& lenSvr = root["lenSvr"];
  if (!fileLen.isIntegral() || fileLen.asInt64() != m_lenLoc.load()) return;
  if (!count.isInt() || count.asInt() != m_blockCount) return;
  if (!cur.isInt() || !lenSvr.isIntegral()) return;
  const int blockCur = cur.asInt();
  if (blockCur < 0 || blockCur > m_blockCount) return;
  const int64_t confirmed = std::min<int64_t>(static_cast<int64_t>(blockCur) * m_partSize, m_lenLoc.load());
  if (lenSvr.asInt64() != confirmed) return;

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

  m_blockCur = blockCur;
  m_lenSvr.store(confirmed);
  m_posted.store(confirmed);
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
  root["blocks"] = blocks;
  root["blockCount"] = m_blockCount;
  root["blockCur"] = m_blockCur;
  root["fileLenLoc"] = static_cast<Json::Int64>(m_lenLoc.load());
  root["fileLenSvr"] = static_cast<Json::Int64>(m_lenSvr.load());
  root["lenSvr"] = static_cast<Json::Int64>(m_lenSvr.load());
  // Where the next run starts: the configured url, never a host the
  // service named on the way.
  root["hostPre"] = root["url"];
  root["tokenTime"] = "";

  WriteResumeText(m_request->resumePath(), WriteJson(root));
}

}  // namespace cloud
