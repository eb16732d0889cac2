#include "src/cloud/baidu/BaiduMultipartUploader.h"

#include <json/value.h>

#include "foundation/JsonText.h"
#include "src/Biz/Log.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/baidu/BaiduMultipartToken.h"
#include "src/cloud/baidu/BaiduUri.h"

namespace baidu {

namespace {

// A string member of a JSON object reply, "" when the reply is not an
// object or the member is not text.
std::string ReplyText(const Json::Value& reply, const char* name) {
  if (!reply.isObject() || !reply[name].isString()) return std::string();
  return reply[name].asString();
}

// What a signed BOS request carries besides the headers it signs.
void SetSigned(cloud::CloudRequest& request, const BaiduCredentials& signer, const std::string& authorization) {
  request.header.set("Authorization", authorization);
  request.header.set("Date", signer.getDate());
}

}  // namespace

std::string CompleteBody(const cloud::Multipart& parts) {
  Json::Value root;
  for (const auto& [number, part] : parts.m_parts) {
    Json::Value entry(Json::objectValue);
    entry["partNumber"] = number;
    entry["eTag"] = part->etag;
    root["parts"].append(entry);
  }
  return root.toStyledString();
}

bool BaiduMultipartUploader::initiate() {
  BaiduMultipartToken signer;
  cloud::CloudRequest request;
  request.header.m_headers.erase("Content-Type");
  request.header.set("Content-Type", m_request->contentType());
  request.header.setContentLength(0);
  SetSigned(request, signer, signer.signInitiate(m_request, request.header));
  request.path = BaiduUri().initiatePath(m_request);

  cloud::CloudReply reply;
  if (!send(request, reply)) {
    if (!IsStopped(m_stop)) LOG_DEBUG("初始化错误，详细信息：" << reply.failure);
    return false;
  }
  if (reply.status == 200 && !reply.body.empty()) return parseInitiate(reply.body);
  onInitError(reply.body);
  return false;
}

bool BaiduMultipartUploader::parseInitiate(std::string reply) {
  Json::Value root;
  if (!ReadJson(reply, root)) {
    LOG_DEBUG("初始化成功，解析返回值失败");
    return false;
  }
  const std::string uploadId = ReplyText(root, "uploadId");
  const std::string key = ReplyText(root, "key");
  // Not an object, no upload id, or an upload of another key: the parts
  // would be stored where this file does not belong.
  if (uploadId.empty() || key != m_request->objectKey()) {
    onInitError(reply);
    return false;
  }
  m_result.key = key;
  m_result.uploadId = uploadId;
  saveResume();
  return true;
}

void BaiduMultipartUploader::onInitError(std::string text) { LOG_DEBUG("初始化错误，详细信息：" << text); }

bool BaiduMultipartUploader::uploadPart(const cloud::PartData& part) {
  BaiduMultipartToken signer;
  cloud::CloudRequest request;
  request.verb = L"PUT";
  request.header.m_headers.erase("Content-Type");
  request.header.setContentLength(part.length);
  SetSigned(request, signer, signer.signPart(m_request, part.index + 1, m_result.uploadId, request.header));
  request.path = BaiduUri().partPath(part.index + 1, m_request, m_result);
  request.body = part.data.m_data.get();
  request.bodyLength = part.length;
  request.partLen = part.length;

  cloud::CloudReply reply;
  if (!send(request, reply)) {
    if (!IsStopped(m_stop)) LOG_DEBUG("块上传错误 索引：" << part.index << " 错误信息：" << reply.failure);
    return false;
  }
  const std::string etag = reply.header("ETag");
  if (reply.status == 200 && !etag.empty()) {
    onPartDone(part.index, part.length, etag);
    return true;
  }
  onPartError(part.index, etag);
  return false;
}

void BaiduMultipartUploader::onPartError(int index, std::string text) {
  LOG_DEBUG("块上传错误 索引：" << index << " 错误信息：" << text);
}

bool BaiduMultipartUploader::complete() {
  const std::string body = CompleteBody(m_parts);
  LOG_DEBUG("所有文件块列表信息：\n" << body);
  BaiduMultipartToken signer;
  cloud::CloudRequest request;
  request.header.m_headers["Content-Type"] = "text/plain";
  request.header.setContentLength(static_cast<int>(body.size()));
  SetSigned(request, signer, signer.signComplete(m_request, m_result.uploadId, request.header));
  request.path = BaiduUri().completePath(m_request, m_result);
  request.body = body.data();
  request.bodyLength = static_cast<int>(body.size());

  cloud::CloudReply reply;
  if (!send(request, reply)) {
    if (!IsStopped(m_stop)) LOG_DEBUG("合并文件块错误，信息：" << reply.failure);
    return false;
  }
  // Only BOS's own answer, a JSON object with the object's eTag, proves the
  // object was put together; a 200 may still carry an error object.
  Json::Value answer;
  if (reply.status == 200 && ReadJson(reply.body, answer) && !ReplyText(answer, "eTag").empty()) {
    deleteResume(reply.body);
    return true;
  }
  onMergeError(reply.body);
  return false;
}

void BaiduMultipartUploader::onMergeError(std::string text) { LOG_DEBUG("合并文件块错误，信息：" << text); }

std::string BaiduMultipartUploader::resumeKey() { return m_request->objectKey(); }

}  // namespace baidu
