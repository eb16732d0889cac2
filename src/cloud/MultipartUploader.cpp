#include "src/cloud/MultipartUploader.h"

#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <filesystem>

#include "src/Biz/Log.h"
#include "src/cloud/ResRequest.h"
#include "foundation/Digest.h"
#include "foundation/FileUtil.h"
#include "foundation/JsonText.h"
#include "foundation/StringUtil.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"

namespace cloud {

namespace {

std::filesystem::path NativePath(const std::wstring& path) { return std::filesystem::path(WideToUtf8(path)); }

}  // namespace

bool SameText(const std::wstring& wide, const std::string& narrow) {
  if (wide.size() != narrow.size()) return false;
  for (size_t i = 0; i < wide.size(); ++i) {
    if (static_cast<long>(wide[i]) != static_cast<long>(static_cast<signed char>(narrow[i]))) return false;
  }
  return true;
}

void MultipartUploader::post(bool resume) {
  if (!m_request) {
    fail();
    return;
  }
  beginRun(GetFileSize64(m_request->m_localPath));
  if (resume) loadResume();
  run();
}

void MultipartUploader::postAsync() { Skyhaul::postAsync(); }

void MultipartUploader::run() {
  const bool needInit = m_result.uploadId.empty();
  const bool allSent = static_cast<int>(m_parts.size()) == m_blockCount && m_blockCur == m_blockCount;
  bool ok = true;
  if (needInit) ok = initiate();
  if (ok && !allSent) ok = uploadParts();
  if (ok) ok = complete();
  if (IsStopped(m_stop)) return;
  if (ok) {
    m_sigComplete();
  } else {
    fail();  // once, whichever step failed
  }
}

bool MultipartUploader::uploadParts() {
  startTimer();
  bool ok = false;
  {
    PartReader reader(m_request->m_localPath, m_lenLoc.load(), m_partSize, m_blockCur, m_blockCount,
                      [this](const char* data, int length) { return partDigest(data, length); });
    for (int index = m_blockCur; index < m_blockCount; ++index) {
      const PartData part = reader.next();
      LOG_DEBUG("\r\n\r\n");
      LOG_DEBUG("当前块：" << index + 1 << " 总块数：" << m_blockCount);
      if (!part.ok || part.index != index) {
        LOG_DEBUG("块读取错误 索引：" << index << " 读取：" << part.length << " 应为：" << part.expected);
        ok = false;
        break;
      }
      // The part's MD5 serves the log only: computed only when the log is on.
      LOG_DEBUG("当前块大小：" << part.length << " 块偏移：" << part.offset << "块MD5："
                              << Md5Hex(reinterpret_cast<const unsigned char*>(part.data.m_data.get()), part.length));
      const bool sent = uploadPart(part);
      if (IsStopped(m_stop)) {
        ok = false;
        break;
      }
      ok = sent;
      if (!sent) break;
    }
  }
  stopTimer();
  return ok;
}

std::string MultipartUploader::partDigest(const char*, int) { return std::string(); }

std::string MultipartUploader::resumeKey() { return std::string(); }

void MultipartUploader::beginRun(int64_t lenLoc) {
  m_lenLoc.store(lenLoc);
  m_blockCur = 0;
  int64_t count = lenLoc / m_partSize + (lenLoc % m_partSize > 0 ? 1 : 0);
  m_blockCount = static_cast<int>(count);
  m_posted.store(0);
  m_lenSvr.store(0);
  m_speed.store(0);
  m_parts.clear();
  m_result = CloudResult();
  resetOutcome();
}

int MultipartUploader::expectedPartLength(int index) const {
  int64_t offset = static_cast<int64_t>(index) * m_partSize;
  int64_t left = m_lenLoc.load() - offset;
  if (left <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(left, m_partSize));
}

void MultipartUploader::loadResume() {
  std::error_code ec;
  // Without the local file there is nothing to resume; the run then fails
  // when it reads the parts.
  if (!std::filesystem::is_regular_file(NativePath(m_request->m_localPath), ec)) return;
  std::wstring path = m_request->resumePath();
  if (!std::filesystem::exists(NativePath(path), ec)) return;
  std::shared_ptr<BufferView<char>> view = LoadFileView(path);
  if (!view || !view->m_data) return;
  std::string text(view->m_data.get(), static_cast<size_t>(std::max(0, view->m_length)));
  text = text.substr(0, text.find('\0'));
  Json::Value root;
  if (!ReadJson(text, root) || !root.isObject()) return;

  auto textOf = [&](const char* name) {
    const Json::Value& v = root[name];
    return v.isString() ? v.asString() : std::string();
  };
  // Written for this file, endpoint and bucket, this size and this object.
  if (textOf("md5") != m_request->m_md5 || !SameText(m_request->m_url, textOf("host")) ||
      textOf("bucket") != m_request->m_bucket || textOf("nameSvr") != m_request->key())
    return;
  const Json::Value& fileLen = root["fileLenLoc"];
  if (!fileLen.isIntegral() || fileLen.asInt64() != m_lenLoc.load()) return;
  const Json::Value& cur = root["blockCur"];
  const Json::Value& lenSvr = root["lenSvr"];
  if (!cur.isInt() || !lenSvr.isIntegral()) return;
  int blockCur = cur.asInt();
  if (blockCur < 0 || blockCur > m_blockCount) return;
  int64_t confirmed = std::min<int64_t>(static_cast<int64_t>(blockCur) * m_partSize, m_lenLoc.load());
  if (lenSvr.asInt64() != confirmed) return;
  Multipart parts;
  parts.fromJson(root["blocks"]);
  for (int n = 1; n <= blockCur; ++n) {
    auto found = parts.m_parts.find(n);
    if (found == parts.m_parts.end() || found->second->etag.empty()) return;
  }
  CloudResult result;
  result.fromJson(root);
  if (result.uploadId.empty()) return;
  const std::string key = resumeKey();
  if (!key.empty() && result.key != key) return;

  m_blockCur = blockCur;
  m_lenSvr.store(confirmed);
  m_posted.store(confirmed);
  // Only the acknowledged parts count; later records would be parts that
  // were never confirmed in order.
  for (auto& entry : parts.m_parts)
    if (entry.first >= 1 && entry.first <= blockCur) m_parts.m_parts.emplace(entry.first, entry.second);
  m_result = result;
}

void MultipartUploader::saveResume() {
  Json::Value root(Json::objectValue);
  m_request->toJson(root);
  m_result.toJson(root);
  Json::Value blocks(Json::nullValue);
  m_parts.toJson(blocks);
  root["blocks"] = blocks;
  root["blockCount"] = m_blockCount;
  root["blockCur"] = m_blockCur;
  root["fileLenLoc"] = static_cast<Json::Int64>(m_lenLoc.load());
  root["fileLenSvr"] = static_cast<Json::Int64>(m_lenSvr.load());
  root["lenSvr"] = static_cast<Json::Int64>(m_lenSvr.load());
  root["host"] = WideToUtf8(m_request->m_url);
  root["md5"] = m_request->m_md5;
  std::string text = WriteJson(root);

  std::filesystem::path target = NativePath(m_request->resumePath());
  if (!platform::ReplaceFile(target.string(), text)) LOG_DEBUG("续传文件写入失败：" << target.string());
}

void MultipartUploader::deleteResume(std::string) {
  std::error_code ec;
  std::filesystem::remove(NativePath(m_request->resumePath()), ec);
}

void MultipartUploader::onBytesSent(int partLen, unsigned long bytes) {
  m_timer.m_lastActivity.store(platform::TickCount());
  // During a part the count runs up to that part's end, never beyond.
  countSent(static_cast<int64_t>(bytes), m_lenSvr.load() + partLen);
  m_sigProgress(m_speedResult);
}

void MultipartUploader::onPartDone(int index, int size, std::string etag) {
  std::shared_ptr<Part> part = m_parts.part(index + 1);
  boost::algorithm::trim(etag);
  etag.erase(std::remove(etag.begin(), etag.end(), '"'), etag.end());
  part->etag = etag;
  m_blockCur = index + 1;
  countConfirmed(size, m_lenLoc.load());
  m_posted.store(m_lenSvr.load());
  saveResume();
  m_sigPartComplete(m_speedResult);
}

}  // namespace cloud
