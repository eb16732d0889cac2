#include "src/cloud/upyun/UpyunMultipartUploader.h"

#include <json/value.h>

#include "foundation/Digest.h"
#include "foundation/JsonText.h"
#include "foundation/MemFile.h"
#include "foundation/StringUtil.h"
#include "src/Biz/Log.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/upyun/UpyunUri.h"

namespace upyun {

namespace {

using cloud::TextMember;

// How many blocks, from the first on, the service holds by an init
// answer's "status" (1 for a block held, 0 for one missing); -1 when the
// answer lists no blocks of this upload.
int HeldBlocks(const Json::Value& status, int blockCount) {
  if (!status.isArray() || static_cast<int>(status.size()) != blockCount) return -1;
  int held = 0;
  while (held < blockCount && status[held].isIntegral() && status[held].asInt64() == 1) ++held;
  return held;
}

}  // namespace

bool UpyunMultipartUploader::sendPolicy(const std::string& policy, const std::string& signature,
                                        const char* caption, cloud::CloudReply& reply) {
  // Form encoding: the Base64 "+", "/" and "=" travel percent-encoded.
  const std::string body = "policy=" + UrlEncode(policy) + "&signature=" + UrlEncode(signature);
  cloud::CloudRequest request;
  request.header.set("Content-Type", "application/x-www-form-urlencoded");
  request.header.setContentLength(static_cast<int>(body.size()));
  request.path = UpyunUri().bucketPath(m_request);
  request.body = body.data();
  request.bodyLength = static_cast<int>(body.size());
  return sendLogged(request, reply, caption);
}

bool UpyunMultipartUploader::initiate() {
  m_session = UpyunResult();
  m_held = -1;
  UpyunCredentials signer;
  const std::shared_ptr<UpyunToken> token = signer.initPolicy(m_request, m_lenLoc.load(), m_blockCount);
  cloud::CloudReply reply;
  bool ok = sendPolicy(token->policy, token->signature, kInitiateFailed, reply);
  if (ok && !(reply.status == 200 && parseInitiate(reply.body))) {
    // The reply is not logged: it may carry the token_secret.
    LOG_DEBUG(kInitiateFailed << "HTTP " << reply.status);
    ok = false;
  }
  // The service's word on its blocks goes before the resume file's: blocks
  // recorded there that it no longer holds (it forgot the upload, or
  // finished it while the answer was lost) go up again. Blocks it holds
  // that no record names go up again too: nothing is known of their bytes.
  if (ok && m_held >= 0 && m_held < m_blockCur) {
    LOG_DEBUG("服务端只有前" << m_held << "块，从第" << m_held + 1 << "块续传");
    restoreCounters(m_held);
    m_parts.m_parts.erase(m_parts.m_parts.upper_bound(m_held), m_parts.m_parts.end());
  }
  LOG_DEBUG("初始化完毕");
  return ok;
}

bool UpyunMultipartUploader::parseInitiate(const std::string& reply) {
  Json::Value root;
  if (!ReadJson(reply, root) || !root.isObject()) return false;
  m_session.save_token = TextMember(root, "save_token");
  m_session.token_secret = TextMember(root, "token_secret");
  m_held = HeldBlocks(root["status"], m_blockCount);
  return !m_session.save_token.empty() && !m_session.token_secret.empty();
}

std::string UpyunMultipartUploader::partDigest(const char* data, int length) {
  return Md5Hex(reinterpret_cast<const unsigned char*>(data), length);
}

bool UpyunMultipartUploader::uploadPart(const cloud::PartData& part) {
  UpyunCredentials signer;
  const std::shared_ptr<UpyunToken> token = signer.blockPolicy(m_session, part.index, part.digest);
  cloud::CloudRequest request;
  MemFile form;
  form.m_boundary = request.header.m_boundary;
  form.addField("policy", token->policy);
  form.addField("signature", token->signature);
  form.addFilePart(m_request->key(), reinterpret_cast<const unsigned char*>(part.data.m_data.get()), part.length,
                   "file");
  form.endForm();
  request.header.setContentLength(form.size());
  request.path = UpyunUri().bucketPath(m_request);
  request.body = form.getBuffer();
  request.bodyLength = form.size();
  LOG_DEBUG("开始上传块数据");
  // The service's own answer for the block: a JSON record of the upload.
  Json::Value answer;
  if (!sendBlock(part, request, answer)) return false;
  onPartDone(part);
  return true;
}

bool UpyunMultipartUploader::complete() {
  LOG_DEBUG("块上传完毕");
  UpyunCredentials signer;
  const std::string signature = signer.mergeSignature(m_session);
  const std::string policy = signer.mergePolicy(m_session);
  cloud::CloudReply reply;
  bool ok = sendPolicy(policy, signature, kCompleteFailed, reply);
  if (ok) {
    // Stored only when the service names the merged object's path.
    Json::Value root;
    ok = reply.status == 200 && ReadJson(reply.body, root) && root.isObject() &&
         UpyunUri::ServicePath(TextMember(root, "path")) == UpyunUri::ServicePath(m_request->objectKey());
    if (ok) {
      deleteResume(reply.body);
    } else {
      LOG_DEBUG(kCompleteFailed << "HTTP " << reply.status);
      if (isUnknownUpload(reply)) forgetUpload();
    }
  }
  LOG_DEBUG("合并完毕");
  return ok;
}

bool UpyunMultipartUploader::isUnknownUpload(const cloud::CloudReply& reply) { return RefusesTheBlocks(reply); }

Json::Value UpyunMultipartUploader::blockRecord(const cloud::Part& block) const {
  Json::Value record(Json::objectValue);
  record["etag"] = block.etag;
  record["md5Loc"] = block.md5Loc;
  return record;
}

std::shared_ptr<cloud::Part> UpyunMultipartUploader::restoreBlock(const Json::Value& record) const {
  auto block = std::make_shared<cloud::Part>();
  block->fromJson(record);
  // Without the MD5 of what was sent the block cannot be proved against
  // the file (a file written before blocks had one).
  if (block->md5Loc.empty()) return nullptr;
  return block;
}

}  // namespace upyun
