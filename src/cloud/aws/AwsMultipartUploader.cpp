/*
 * Supplies the S3 side of the multipart base's run. Each step makes a fresh signer and signs with
 * it, then copies the Authorization, x-amz-date and payload-hash headers onto the request through
 * SetSigned. It then sets the path and hands the request to the base's initiateUpload, putPart or
 * completeUpload. Between steps the upload id lives in m_result and the collected parts in
 * m_parts.
 */
#include "src/cloud/aws/AwsMultipartUploader.h"

#include "foundation/Digest.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/aws/AwsMultipartCredentials.h"
#include "src/cloud/aws/AwsUri.h"

namespace aws {

namespace {

// The headers every signed S3 request carries.
void SetSigned(cloud::CloudRequest& request, const AwsCredentials& signer, const std::string& authorization,
               const std::string& payloadHash) {
  request.header.set("Authorization", authorization);
  // This is read after signing, because the signer sets the date only while it signs.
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
  return initiateUpload(request, cloud::ReadInitiateXml);
}

std::string AwsMultipartUploader::partDigest(const char* data, int length) {
  return Sha256Hex(reinterpret_cast<const unsigned char*>(data), length);
}

bool AwsMultipartUploader::uploadPart(const cloud::PartData& part) {
  AwsMultipartCredentials signer;
  cloud::CloudRequest request = PartPut(part);
  // part.index is zero-based and S3 numbers parts from 1, so index 0 is signed and sent as
  // partNumber=1. The signed number and the one in the path must agree. part.digest goes into both
  // the signature and the header.
  SetSigned(request, signer, signer.signPart(m_request, part.index + 1, m_result.uploadId, part.digest),
            part.digest);
  request.path = AwsUri().partPath(m_request, part.index + 1, m_result);
  return putPart(part, request);
}

bool AwsMultipartUploader::complete() {
  const std::string partList = m_parts.toXml();
  // The hash covers exactly the partList bytes that completeUpload sends, and Content-Length below
  // comes from the same string.
  const std::string hash = Sha256Hex(partList);
  AwsMultipartCredentials signer;
  cloud::CloudRequest request;
  request.header.m_headers["Content-Type"] = "application/octet-stream; charset=UTF-8";
  SetSigned(request, signer, signer.signComplete(m_request, m_result.uploadId, hash), hash);
  request.header.setContentLength(static_cast<int>(partList.size()));
  request.path = AwsUri().completePath(m_request, m_result);
  // Only S3's completion document proves the object: a 200 may still carry
  // an Error document, and a proxy's page or a truncated body proves
  // nothing.
  return completeUpload(partList, request, [](const std::string& body) {
    return cloud::XmlRootName(body) == "CompleteMultipartUploadResult";
  });
}

std::string AwsMultipartUploader::refusalCode(const cloud::CloudReply& reply) {
  return cloud::XmlErrorCode(reply.body);
}

}  // namespace aws
