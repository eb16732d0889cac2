#include "src/cloud/aws/AwsMultipartUploader.h"

#include <pugixml.hpp>

#include "foundation/Digest.h"
#include "src/Biz/Log.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/aws/AwsMultipartCredentials.h"
#include "src/cloud/aws/AwsUri.h"

namespace aws {

namespace {

// The root element's name of an XML reply; "" when it is not XML.
std::string RootName(const std::string& reply) {
  pugi::xml_document doc;
  if (!doc.load_buffer(reply.data(), reply.size())) return std::string();
  return doc.document_element().name();
}

// S3's answer to a part or a complete of an upload id it does not know.
bool IsNoSuchUpload(const cloud::CloudReply& reply) {
  if (reply.status != 404) return false;
  pugi::xml_document doc;
  if (!doc.load_buffer(reply.body.data(), reply.body.size())) return false;
  return std::string(doc.child("Error").child("Code").text().get()) == "NoSuchUpload";
}

// The headers every signed S3 request carries.
void SetSigned(cloud::CloudRequest& request, const AwsCredentials& signer, const std::string& authorization,
               const std::string& payloadHash) {
  request.header.set("Authorization", authorization);
  request.header.set("x-amz-date", signer.getAmzDate());
  request.header.set("x-amz-content-sha256", payloadHash);
}

}  // namespace

bool AwsMultipartUploader::initiate() {
  AwsMultipartCredentials signer;
  cloud::CloudRequest request;
  request.header.m_headers.erase("Content-Type");
  SetSigned(request, signer, signer.signInitiate(m_request), kEmptyPayloadHash);
  request.path = AwsUri().initiatePath(m_request);

  cloud::CloudReply reply;
  if (!send(request, reply)) {
    if (!IsStopped(m_stop)) LOG_DEBUG("初始化错误，详细信息：" << reply.failure);
    return false;
  }
  if (reply.status == 200 && !reply.body.empty()) return parseInitiate(reply.body);
  onInitError(reply.body);
  return false;
}

bool AwsMultipartUploader::parseInitiate(std::string reply) {
  pugi::xml_document doc;
  if (!doc.load_buffer(reply.data(), reply.size())) {
    LOG_DEBUG("初始化成功，解析返回值失败");
    return false;
  }
  if (doc.child("Error")) {
    onInitError(std::string());
    return false;
  }
  pugi::xml_node result = doc.child("InitiateMultipartUploadResult");
  m_result.key = result.child("Key").text().get();
  m_result.uploadId = result.child("UploadId").text().get();
  if (m_result.uploadId.empty()) {
    LOG_DEBUG("初始化成功，解析返回值失败");
    return false;
  }
  saveResume();
  return true;
}

void AwsMultipartUploader::onInitError(std::string text) { LOG_DEBUG("初始化错误，详细信息：" << text); }

std::string AwsMultipartUploader::partDigest(const char* data, int length) {
  return Sha256Hex(reinterpret_cast<const unsigned char*>(data), length);
}

bool AwsMultipartUploader::uploadPart(const cloud::PartData& part) {
  AwsMultipartCredentials signer;
  cloud::CloudRequest request;
  request.verb = L"PUT";
  request.header.m_headers.erase("Content-Type");
  request.header.setContentLength(part.length);
  SetSigned(request, signer, signer.signPart(m_request, part.index + 1, m_result.uploadId, part.digest),
            part.digest);
  request.path = AwsUri().partPath(m_request, part.index + 1, m_result);
  request.body = part.data.m_data.get();
  request.bodyLength = part.length;
  request.partLen = part.length;

  cloud::CloudReply reply;
  if (!send(request, reply)) {
    if (!IsStopped(m_stop)) LOG_DEBUG("块上传错误 索引：" << part.index << " 错误信息：" << reply.failure);
    return false;
  }
  const std::string etag = reply.etag();
  if (reply.status == 200 && !etag.empty()) {
    onPartDone(part.index, part.length, etag);
    return true;
  }
  onPartError(part.index, etag);
  if (IsNoSuchUpload(reply)) forgetUpload();
  return false;
}

void AwsMultipartUploader::onPartError(int index, std::string text) {
  LOG_DEBUG("块上传错误 索引：" << index << " 错误信息：" << text);
}

bool AwsMultipartUploader::complete() {
  const std::string body = m_parts.toXml();
  LOG_DEBUG("所有文件块列表信息：\n" << body);
  const std::string hash = Sha256Hex(body);
  AwsMultipartCredentials signer;
  cloud::CloudRequest request;
  request.header.m_headers["Content-Type"] = "application/octet-stream; charset=UTF-8";
  SetSigned(request, signer, signer.signComplete(m_request, m_result.uploadId, hash), hash);
  request.header.setContentLength(static_cast<int>(body.size()));
  request.path = AwsUri().completePath(m_request, m_result);
  request.body = body.data();
  request.bodyLength = static_cast<int>(body.size());

  cloud::CloudReply reply;
  if (!send(request, reply)) {
    if (!IsStopped(m_stop)) LOG_DEBUG("合并文件块错误，信息：" << reply.failure);
    return false;
  }
  // Only S3's completion document proves the object: a 200 may still carry
  // an Error document, and a proxy's page or a truncated body proves
  // nothing.
  if (reply.status == 200 && RootName(reply.body) == "CompleteMultipartUploadResult") {
    deleteResume(reply.body);
    return true;
  }
  onMergeError(reply.body);
  if (IsNoSuchUpload(reply)) forgetUpload();
  return false;
}

void AwsMultipartUploader::onMergeError(std::string text) { LOG_DEBUG("合并文件块错误，信息：" << text); }

}  // namespace aws
