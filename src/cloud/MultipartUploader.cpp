#include "src/cloud/MultipartUploader.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "src/Biz/Log.h"
#include "src/Network/http/ClientRequest.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ObjectChecksum.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/ResumeFile.h"
#include "foundation/Digest.h"
#include "foundation/FileUtil.h"
#include "foundation/JsonText.h"
#include "foundation/StringUtil.h"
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
  // Nothing to name the object by, or nothing to store (the file emptied or
  // went after its size was checked): refused before any request.
  if (!IsChecksumText(m_request->m_md5, m_request->m_checksumType)) {
    LOG_DEBUG("校验值无效，不上传：" << m_request->m_md5);
    fail();
    return;
  }
  if (m_lenLoc.load() <= 0) {
    LOG_DEBUG("本地文件为空或不存在，不上传：" << m_request->m_localPath);
    fail();
    return;
  }
  const bool needInit = m_result.uploadId.empty();
  bool ok = true;
  if (needInit) ok = initiate();
  if (ok) ok = uploadParts();
  if (ok) ok = complete();
  finishRun(ok);
}

void MultipartUploader::finishRun(bool ok) {
  if (IsStopped(m_stop)) return;
  if (ok) {
    m_sigComplete();
  } else {
    fail();  // once, whichever step failed
  }
}

bool MultipartUploader::uploadParts() {
  startTimer();
  bool ok = true;
  const bool noneLeft = m_blockCur >= m_blockCount;
  {
    // The reader also proves the object: its checksum over every part, the
    // ones already on the server read again. It is held against the key
    // before the last part goes (or, with none left, before the complete),
    // so that no object other than the named one is ever assembled, also
    // where the last part stores it.
    PartReader reader(m_request->m_localPath, m_lenLoc.load(), m_partSize, m_blockCur, m_blockCount,
                      [this](const char* data, int length) { return partDigest(data, length); },
                      m_request->m_checksumType, restoredPartCheck());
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
      if (!serverPartsHold(reader) || (index == m_blockCount - 1 && !partsMatchKey(reader))) {
        ok = false;
        break;
      }
      const bool sent = uploadPart(part);
      if (IsStopped(m_stop)) {
        ok = false;
        break;
      }
      ok = sent;
      if (!sent) break;
    }
    if (ok && noneLeft) ok = partsMatchKey(reader);
  }
  stopTimer();
  return ok;
}

std::string MultipartUploader::partDigest(const char*, int) { return std::string(); }

bool MultipartUploader::recordedPartMatches(const Part& recorded, const char* data, int length) {
  return !recorded.md5Loc.empty() && recorded.md5Loc == partDigest(data, length);
}

PartReader::PartCheck MultipartUploader::restoredPartCheck() {
  if (!m_partsRestored) return nullptr;
  // The records as restored: the run adds later parts to m_parts meanwhile.
  std::map<int, std::shared_ptr<const Part>> recorded(m_parts.m_parts.begin(), m_parts.m_parts.end());
  return [this, recorded](int index, const char* data, int length) {
    auto found = recorded.find(index + 1);
    return found != recorded.end() && recordedPartMatches(*found->second, data, length);
  };
}

std::string MultipartUploader::resumeKey() { return std::string(); }

std::string MultipartUploader::refusalCode(const CloudReply&) { return std::string(); }

bool MultipartUploader::isUnknownUpload(const CloudReply& reply) {
  return reply.status == 404 && refusalCode(reply) == "NoSuchUpload";
}

bool MultipartUploader::refusesPartList(const CloudReply& reply) {
  if (reply.status < 400 || reply.status >= 500) return false;
  const std::string code = refusalCode(reply);
  return code == "InvalidPart" || code == "InvalidPartOrder";
}

const char MultipartUploader::kInitiateFailed[] = "初始化错误，详细信息：";
const char MultipartUploader::kCompleteFailed[] = "合并文件块错误，信息：";

std::string MultipartUploader::PartFailed(int index) {
  return "块上传错误 索引：" + std::to_string(index) + " 错误信息：";
}

bool MultipartUploader::sendLogged(const CloudRequest& request, CloudReply& reply, const std::string& caption) {
  if (send(request, reply)) return true;
  if (!IsStopped(m_stop)) LOG_DEBUG(caption << reply.failure);
  return false;
}

bool MultipartUploader::initiateUpload(const CloudRequest& request, const InitiateReader& read) {
  CloudReply reply;
  if (!sendLogged(request, reply, kInitiateFailed)) return false;
  if (reply.status != 200 || reply.body.empty()) {
    LOG_DEBUG(kInitiateFailed << LoggableReply(reply.body));
    return false;
  }
  CloudResult answer;
  if (!read(reply.body, answer)) {
    LOG_DEBUG("初始化成功，解析返回值失败");
    return false;
  }
  // An error document, no upload id, or an upload of another key: the
  // parts would be stored where this file does not belong.
  const std::string key = resumeKey();
  if (answer.uploadId.empty() || (!key.empty() && answer.key != key)) {
    LOG_DEBUG(kInitiateFailed << LoggableReply(reply.body));
    return false;
  }
  m_result = answer;
  saveResume();
  return true;
}

CloudRequest MultipartUploader::PartPut(const PartData& part) {
  CloudRequest request;
  request.verb = L"PUT";
  request.header.m_headers.erase("Content-Type");
  request.header.setContentLength(part.length);
  request.body = part.data.m_data.get();
  request.bodyLength = part.length;
  request.partLen = part.length;
  return request;
}

bool MultipartUploader::putPart(const PartData& part, const CloudRequest& request) {
  CloudReply reply;
  if (!sendLogged(request, reply, PartFailed(part.index))) return false;
  const std::string etag = reply.etag();
  if (reply.status == 200 && !etag.empty()) {
    onPartDone(part, etag);
    return true;
  }
  LOG_DEBUG(PartFailed(part.index) << etag);
  if (isUnknownUpload(reply)) forgetUpload();
  return false;
}

bool MultipartUploader::completeUpload(const std::string& partList, CloudRequest request,
                                       const CompletionProof& completed) {
  LOG_DEBUG("所有文件块列表信息：\n" << partList);
  request.body = partList.data();
  request.bodyLength = static_cast<int>(partList.size());
  CloudReply reply;
  if (!sendLogged(request, reply, kCompleteFailed)) return false;
  if (reply.status == 200 && completed(reply.body)) {
    deleteResume(reply.body);
    return true;
  }
  LOG_DEBUG(kCompleteFailed << LoggableReply(reply.body));
  if (isUnknownUpload(reply) || refusesPartList(reply)) forgetUpload();
  return false;
}

void MultipartUploader::beginRun(int64_t lenLoc) {
  m_lenLoc.store(lenLoc);
  m_blockCur = 0;
  int64_t count = lenLoc / m_partSize + (lenLoc % m_partSize > 0 ? 1 : 0);
  m_blockCount = static_cast<int>(count);
  m_posted.store(0);
  m_lenSvr.store(0);
  m_speed.store(0);
  m_parts.clear();
  m_partsRestored = false;
  m_result = CloudResult();
  resetOutcome();
}

int MultipartUploader::expectedPartLength(int index) const {
  int64_t offset = static_cast<int64_t>(index) * m_partSize;
  int64_t left = m_lenLoc.load() - offset;
  if (left <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(left, m_partSize));
}

bool MultipartUploader::readResume(Json::Value& root) {
  std::error_code ec;
  // Without the local file there is nothing to resume; the run then fails
  // when it reads the parts.
  if (!std::filesystem::is_regular_file(NativePath(m_request->m_localPath), ec)) return false;
  std::string text;
  if (!ReadResumeText(m_request->resumePath(), text)) return false;
  return ReadJson(text, root) && root.isObject();
}

int64_t MultipartUploader::confirmedBytes(int count) const {
  return std::min<int64_t>(static_cast<int64_t>(count) * m_partSize, m_lenLoc.load());
}

int MultipartUploader::recordedPartCount(const Json::Value& root) const {
  const Json::Value& fileLen = root["fileLenLoc"];
  if (!fileLen.isIntegral() || fileLen.asInt64() != m_lenLoc.load()) return -1;
  const Json::Value& cur = root["blockCur"];
  const Json::Value& lenSvr = root["lenSvr"];
  if (!cur.isInt() || !lenSvr.isIntegral()) return -1;
  const int blockCur = cur.asInt();
  if (blockCur < 0 || blockCur > m_blockCount) return -1;
  if (lenSvr.asInt64() != confirmedBytes(blockCur)) return -1;
  return blockCur;
}

void MultipartUploader::restoreCounters(int blockCur) {
  m_blockCur = blockCur;
  m_partsRestored = blockCur > 0;
  m_lenSvr.store(confirmedBytes(blockCur));
  m_posted.store(confirmedBytes(blockCur));
}

void MultipartUploader::writeResume(Json::Value& root, const Json::Value& blocks) {
  root["blocks"] = blocks;
  root["blockCount"] = m_blockCount;
  root["blockCur"] = m_blockCur;
  root["fileLenLoc"] = static_cast<Json::Int64>(m_lenLoc.load());
  root["fileLenSvr"] = static_cast<Json::Int64>(m_lenSvr.load());
  root["lenSvr"] = static_cast<Json::Int64>(m_lenSvr.load());
  WriteResumeText(m_request->resumePath(), WriteJson(root));
}

void MultipartUploader::loadResume() {
  Json::Value root;
  if (!readResume(root)) return;
  // Written for this file, endpoint and bucket, this size and this object.
  if (TextMember(root, "md5") != m_request->m_md5 ||
      !SameText(Utf8ToWide(m_request->storedUrl()), TextMember(root, "host")) ||
      TextMember(root, "bucket") != m_request->m_bucket || TextMember(root, "nameSvr") != m_request->key())
    return;
  const int blockCur = recordedPartCount(root);
  if (blockCur < 0) return;
  Multipart parts;
  parts.fromJson(root["blocks"]);
  // Every acknowledged part with its tag and the digest of what was sent:
  // a file written before parts had digests cannot prove its parts against
  // the file, so the upload starts afresh.
  for (int n = 1; n <= blockCur; ++n) {
    auto found = parts.m_parts.find(n);
    if (found == parts.m_parts.end() || found->second->etag.empty() || found->second->md5Loc.empty()) return;
  }
  CloudResult result;
  result.fromJson(root);
  if (result.uploadId.empty()) return;
  const std::string key = resumeKey();
  if (!key.empty() && result.key != key) return;

  restoreCounters(blockCur);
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
  root["host"] = m_request->storedUrl();
  root["md5"] = m_request->m_md5;
  writeResume(root, blocks);
}

void MultipartUploader::deleteResume(std::string) { removeResumeFile(); }

void MultipartUploader::forgetUpload() {
  LOG_DEBUG("服务端已无此分块上传或不再接受其块，删除续传文件：" << m_result.uploadId);
  deleteResume();
}

void MultipartUploader::onBytesSent(int partLen, unsigned long bytes) {
  m_timer.m_lastActivity.store(platform::TickCount());
  // During a part the count runs up to that part's end, never beyond.
  countSent(static_cast<int64_t>(bytes), m_lenSvr.load() + partLen);
  m_sigProgress(m_speedResult);
}

void MultipartUploader::onPartDone(const PartData& sent, std::string etag) {
  std::shared_ptr<Part> part = m_parts.part(sent.index + 1);
  part->etag = BareTag(std::move(etag));
  part->md5Loc = sent.digest;
  m_blockCur = sent.index + 1;
  countConfirmed(sent.length, m_lenLoc.load());
  m_posted.store(m_lenSvr.load());
  saveResume();
  m_sigPartComplete(m_speedResult);
}

}  // namespace cloud
