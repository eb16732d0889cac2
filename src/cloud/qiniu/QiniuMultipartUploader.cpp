#include "src/cloud/qiniu/QiniuMultipartUploader.h"

#include <json/value.h>

#include "foundation/Digest.h"
#include "foundation/JsonText.h"
#include "foundation/StringUtil.h"
#include "src/Biz/Log.h"
#include "src/Network/http/ClientRequest.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/qiniu/QiniuCredentials.h"
#include "src/cloud/qiniu/QiniuObjUploader.h"
#include "src/cloud/qiniu/QiniuUri.h"

namespace qiniu {

namespace {

using cloud::TextMember;

// "scheme://" of url, or "" when it names none.
std::string SchemeOf(const std::string& url) {
  const size_t at = url.find("://");
  return at == std::string::npos ? std::string() : url.substr(0, at + 3);
}

// The host and port of a url or bare "host:port"; "" when it holds
// anything a host and port cannot.
std::string AuthorityOf(const std::string& host) {
  const size_t scheme = host.find("://");
  std::string authority = scheme == std::string::npos ? host : host.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  for (char c : authority) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
    if (!allowed) return std::string();
  }
  return authority;
}

// The SHA-1 that a block's "checksum" names: 20 bytes in Base64, URL-safe
// as the service documents it; the standard alphabet and a text without
// its padding are read too. "" when the text names no SHA-1.
std::string ChecksumDigest(const std::string& checksum) {
  std::string digest;
  if (!Base64Decode(checksum, digest) || digest.size() != 20) return std::string();
  return digest;
}

// The request of one block or the file creation, to url.
void Prepare(cloud::CloudRequest& request, const std::wstring& url, const char* contentType,
             const std::string& token, int length) {
  request.url = url;
  request.header.set("Content-Type", contentType);
  request.header.set("Authorization", "UpToken " + token);
  request.header.setContentLength(length);
}

}  // namespace

bool QiniuMultipartUploader::initiate() {
  m_uploadUrl = m_request->m_url;
  return true;
}

std::string QiniuMultipartUploader::partDigest(const char* data, int length) {
  return std::to_string(Crc32(data, static_cast<size_t>(length)));
}

bool QiniuMultipartUploader::uploadPart(const cloud::PartData& part) {
  LOG_DEBUG("块CRC：" << part.digest);
  QiniuCredentials signer;
  cloud::CloudRequest request;
  Prepare(request, m_uploadUrl, "application/octet-stream", signer.uploadToken(m_request), part.length);
  request.path = QiniuUri().makeBlockPath(part.length);
  request.body = part.data.m_data.get();
  request.bodyLength = part.length;
  LOG_DEBUG("开始发送块数据");
  Json::Value root;
  if (!sendBlock(part, request, root)) return false;
  // A block counts only with the context that the file creation will name,
  // and only when the service read the bytes that were sent.
  auto block = std::make_shared<QiniuBlock>();
  block->ctx = TextMember(root, "ctx");
  block->checksum = TextMember(root, "checksum");
  const Json::Value& crc = root["crc32"];
  if (block->ctx.empty() || (!crc.isNull() && !(crc.isUInt64() && std::to_string(crc.asUInt64()) == part.digest))) {
    LOG_DEBUG(PartFailed(part.index) << "没有ctx或CRC不符");
    return false;
  }
  followHost(TextMember(root, "host"));
  block->index = part.index + 1;
  m_parts.m_parts[block->index] = block;
  onPartDone(part);
  return true;
}

void QiniuMultipartUploader::followHost(const std::string& host) {
  if (host.empty()) return;
  const std::string authority = AuthorityOf(host);
  if (authority.empty()) {
    LOG_DEBUG("上传地址无效：" << host);
    return;
  }
  // Never from https down to http: the configured scheme stays.
  m_uploadUrl = Utf8ToWide(SchemeOf(WideToUtf8(m_request->m_url)) + authority);
}

std::string QiniuMultipartUploader::contextList() const {
  std::string list;
  for (const auto& entry : m_parts.m_parts) {
    if (entry.first != m_parts.m_parts.begin()->first) list += ",";
    if (const auto* block = dynamic_cast<const QiniuBlock*>(entry.second.get())) list += block->ctx;
  }
  return list;
}

bool QiniuMultipartUploader::complete() {
  LOG_DEBUG("所有文件块上传完毕");
  const std::string body = contextList();
  LOG_DEBUG("ctx list：" << body);
  QiniuCredentials signer;
  cloud::CloudRequest request;
  Prepare(request, m_uploadUrl, "text/plain", signer.uploadToken(m_request), static_cast<int>(body.size()));
  request.path = QiniuUri().makeFilePath(m_request, m_lenLoc.load());
  request.body = body.data();
  request.bodyLength = static_cast<int>(body.size());

  cloud::CloudReply reply;
  bool ok = sendLogged(request, reply, kCompleteFailed);
  if (ok && (reply.status == kFileExists ||
             (reply.status == 200 && IsStoredReply(reply.body, m_request->objectKey())))) {
    if (reply.status == 200) LOG_DEBUG("服务器响应：" << LoggableReply(reply.body));
    deleteResume(reply.body);
  } else if (ok) {
    Json::Value root;
    ReadJson(reply.body, root);
    const std::string error = root.isObject() ? TextMember(root, "error") : "HTTP " + std::to_string(reply.status);
    LOG_DEBUG(kCompleteFailed << error);
    if (isUnknownUpload(reply)) forgetUpload();
    ok = false;
  }
  LOG_DEBUG("文件合并结束");
  return ok;
}

bool QiniuMultipartUploader::isUnknownUpload(const cloud::CloudReply& reply) {
  if (reply.status == kContextInvalid) {
    Json::Value root;
    return ReadJson(reply.body, root) && root.isObject();
  }
  return RefusesTheBlocks(reply);
}

Json::Value QiniuMultipartUploader::blockRecord(const cloud::Part& block) const {
  Json::Value record(Json::objectValue);
  const auto* qiniu = dynamic_cast<const QiniuBlock*>(&block);
  record["checksum"] = qiniu ? qiniu->checksum : std::string();
  record["ctx"] = qiniu ? qiniu->ctx : std::string();
  return record;
}

bool QiniuMultipartUploader::recordedPartMatches(const cloud::Part& recorded, const char* data, int length) {
  const auto* block = dynamic_cast<const QiniuBlock*>(&recorded);
  if (!block) return false;
  // The digests, not their texts: the alphabet and padding may differ.
  const std::string digest = ChecksumDigest(block->checksum);
  return !digest.empty() && digest == Sha1Digest(data, length);
}

std::shared_ptr<cloud::Part> QiniuMultipartUploader::restoreBlock(const Json::Value& record) const {
  // Without its context a block cannot be named in the file creation, and
  // without a checksum that names a SHA-1 it cannot be proved against the
  // file (a file written before blocks were proved, or a checksum in a
  // form never seen).
  if (TextMember(record, "ctx").empty() || ChecksumDigest(TextMember(record, "checksum")).empty()) return nullptr;
  auto block = std::make_shared<QiniuBlock>();
  block->ctx = TextMember(record, "ctx");
  block->checksum = TextMember(record, "checksum");
  return block;
}

}  // namespace qiniu
