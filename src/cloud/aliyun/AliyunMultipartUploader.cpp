/*
 * Supplies OSS's three multipart requests to the multipart base. Each request builds a fresh
 * signer, signs first, and only then copies the Date the signer fixed into the headers, so the
 * sent date is the signed one. Part requests start from PartPut, and the complete request carries
 * the base's part list as XML. An uploaded object counts as assembled only when OSS's completion
 * document comes back.
 */
#include "src/cloud/aliyun/AliyunMultipartUploader.h"

#include "foundation/Digest.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/aliyun/AliyunMultipartCredentials.h"
#include "src/cloud/aliyun/AliyunUri.h"

namespace aliyun {

namespace {

// The headers every signed OSS request carries.
void SetSigned(cloud::CloudRequest& request, const AliyunCredentials& signer, const std::string& authorization) {
  // getDate is meaningful only after a sign call on the same signer, so callers sign before
  // calling this.
  request.header.set("Authorization", authorization);
  request.header.set("Date", signer.getDate());
}

}  // namespace

bool AliyunMultipartUploader::initiate() {
  AliyunMultipartCredentials signer;
  cloud::CloudRequest request;
  // Erasing first leaves exactly one Content-Type, the one that was signed.
  request.header.m_headers.erase("Content-Type");
  request.header.set("Content-Type", m_request->contentType());
  SetSigned(request, signer, signer.signInitiate(m_request));
  request.path = AliyunUri().initiatePath(m_request);
  return initiateUpload(request, cloud::ReadInitiateXml);
}

std::string AliyunMultipartUploader::partDigest(const char* data, int length) {
  return Sha1Hex(reinterpret_cast<const unsigned char*>(data), length);
}

bool AliyunMultipartUploader::uploadPart(const cloud::PartData& part) {
  AliyunMultipartCredentials signer;
  cloud::CloudRequest request = PartPut(part);
  // OSS numbers parts from 1, so part index 0 is sent and signed as partNumber 1.
  SetSigned(request, signer, signer.signPart(m_request, part.index + 1, m_result));
  request.path = AliyunUri().partPath(part.index + 1, m_result);
  return putPart(part, request);
}

bool AliyunMultipartUploader::complete() {
  AliyunMultipartCredentials signer;
  // Signed with an empty Content-Type, so the erase below must keep the request without one.
  const std::string authorization = signer.signComplete(m_request, m_result);
  const std::string partList = m_parts.toXml();
  cloud::CloudRequest request;
  request.header.m_headers.erase("Content-Type");
  SetSigned(request, signer, authorization);
  // The body is the part-list XML, and its byte count is the Content-Length.
  request.header.setContentLength(static_cast<int>(partList.size()));
  request.path = AliyunUri().completePath(m_request, m_result);
  // Only OSS's own completion document proves the object was put together;
  // a 200 may still carry an Error document.
  return completeUpload(partList, request, [](const std::string& body) {
    // Only the root element is checked; its contents are not.
    return cloud::XmlRootName(body) == "CompleteMultipartUploadResult";
  });
}

std::string AliyunMultipartUploader::resumeKey() { return m_request->objectKey(); }

std::string AliyunMultipartUploader::refusalCode(const cloud::CloudReply& reply) {
  return cloud::XmlErrorCode(reply.body);
}

}  // namespace aliyun
