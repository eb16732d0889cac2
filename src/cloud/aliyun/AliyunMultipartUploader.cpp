#include "src/cloud/aliyun/AliyunMultipartUploader.h"

#include <pugixml.hpp>

#include "src/Biz/Log.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/aliyun/AliyunMultipartCredentials.h"
#include "src/cloud/aliyun/AliyunUri.h"

namespace aliyun {

namespace {

// The headers every signed OSS request carries.
void SetSigned(cloud::CloudRequest& request, const AliyunCredentials& signer, const std::string& authorization) {
  request.header.set("Authorization", authorization);
  request.header.set("Date", signer.getDate());
}

}  // namespace

bool AliyunMultipartUploader::initiate() {
  AliyunMultipartCredentials signer;
  cloud::CloudRequest request;
  request.header.m_headers.erase("Content-Type");
  request.header.set("Content-Type", m_request->contentType());
  SetSigned(request, signer, signer.signInitiate(m_request));
  request.path = AliyunUri().initiatePath(m_request);

  cloud::CloudReply reply;
  if (!send(request, reply)) {
    if (!IsStopped(m_stop)) LOG_DEBUG("初始化错误，详细信息：" << reply.failure);
    return false;
  }
  if (reply.status == 200 && !reply.body.empty()) return parseInitiate(reply.body);
  onInitError(reply.body);
  return false;
}

bool AliyunMultipartUploader::parseInitiate(std::string reply) {
  pugi::xml_document doc;
  if (!doc.load_buffer(reply.data(), reply.size())) {
    LOG_DEBUG("初始化成功，解析返回值失败");
    return false;
  }
  pugi::xml_node result = doc.child("InitiateMultipartUploadResult");
  const std::string uploadId = result.child("UploadId").text().get();
  const std::string key = result.child("Key").text().get();
  // An error document, no upload id, or an upload of another key: the
  // parts would be stored where this file does not belong.
  if (uploadId.empty() || key != m_request->objectKey()) {
    onInitError(reply);
    return false;
  }
  m_result.key = key;
  m_result.uploadId = uploadId;
  saveResume();
  return true;
}

void AliyunMultipartUploader::onInitError(std::string text) { LOG_DEBUG("初始化错误，详细信息：" << text); }

bool AliyunMultipartUploader::uploadPart(const cloud::PartData& part) {
  AliyunMultipartCredentials signer;
  cloud::CloudRequest request;
  request.verb = L"PUT";
  request.header.m_headers.erase("Content-Type");
  request.header.setContentLength(part.length);
  SetSigned(request, signer, signer.signPart(m_request, part.index + 1, m_result));
  request.path = AliyunUri().partPath(part.index + 1, m_result);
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

void AliyunMultipartUploader::onPartError(int index, std::string text) {
  LOG_DEBUG("块上传错误 索引：" << index << " 错误信息：" << text);
}

bool AliyunMultipartUploader::complete() {
  AliyunMultipartCredentials signer;
  const std::string authorization = signer.signComplete(m_request, m_result);
  const std::string body = m_parts.toXml();
  LOG_DEBUG("所有文件块列表信息：\n" << body);
  cloud::CloudRequest request;
  request.header.m_headers.erase("Content-Type");
  SetSigned(request, signer, authorization);
  request.header.setContentLength(static_cast<int>(body.size()));
  request.path = AliyunUri().completePath(m_request, m_result);
  request.body = body.data();
  request.bodyLength = static_cast<int>(body.size());

  cloud::CloudReply reply;
  if (!send(request, reply)) {
    if (!IsStopped(m_stop)) LOG_DEBUG("合并文件块错误，信息：" << reply.failure);
    return false;
  }
  // Only OSS's own completion document proves the object was put together;
  // a 200 may still carry an Error document.
  pugi::xml_document doc;
  if (reply.status == 200 && doc.load_buffer(reply.body.data(), reply.body.size()) &&
      doc.child("CompleteMultipartUploadResult")) {
    deleteResume(reply.body);
    return true;
  }
  onMergeError(reply.body);
  return false;
}

void AliyunMultipartUploader::onMergeError(std::string text) { LOG_DEBUG("合并文件块错误，信息：" << text); }

std::string AliyunMultipartUploader::resumeKey() { return m_request->objectKey(); }

}  // namespace aliyun
