/*
 * Supplies the BOS side of the multipart base's run. Each step fills the headers BOS signs and
 * signs them with a fresh BaiduMultipartToken. It then adds Authorization and Date through
 * SetSigned, sets the path, and passes the request to the base's initiateUpload, putPart or
 * completeUpload. The initiate answer lands in m_result, and CompleteBody later turns the parts in
 * m_parts into the complete request's body.
 */
#include "src/cloud/baidu/BaiduMultipartUploader.h"

#include <json/value.h>

#include "foundation/Digest.h"
#include "foundation/JsonText.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/baidu/BaiduMultipartToken.h"
#include "src/cloud/baidu/BaiduUri.h"

namespace baidu {

namespace {

// What a signed BOS request carries besides the headers it signs.
void SetSigned(cloud::CloudRequest& request, const BaiduCredentials& signer, const std::string& authorization) {
  request.header.set("Authorization", authorization);
  // Date is unsigned, so it is added after the signature; it must come from the same signer that
  // signed.
  request.header.set("Date", signer.getDate());
}

// BOS's initiate answer, a JSON object with "uploadId" and "key".
bool ReadInitiateJson(const std::string& body, cloud::CloudResult& answer) {
  Json::Value root;
  // This fails only when the body is not JSON; otherwise both members are read with TextMember
  // whatever the object holds.
  if (!ReadJson(body, root)) return false;
  answer.uploadId = cloud::TextMember(root, "uploadId");
  answer.key = cloud::TextMember(root, "key");
  return true;
}

}  // namespace

std::string CompleteBody(const cloud::Multipart& parts) {
  Json::Value root;
  for (const auto& [number, part] : parts.m_parts) {
    Json::Value entry(Json::objectValue);
    // The map key is the part number, so iterating the map gives the ascending list.
    entry["partNumber"] = number;
    entry["eTag"] = part->etag;
    root["parts"].append(entry);
  }
  return root.toStyledString();
}

bool BaiduMultipartUploader::initiate() {
  BaiduMultipartToken signer;
  cloud::CloudRequest request;
  // Content-Type and the zero Content-Length are set before signing, because signRequest signs
  // both as they stand in request.header.
  request.header.m_headers.erase("Content-Type");
  request.header.set("Content-Type", m_request->contentType());
  request.header.setContentLength(0);
  SetSigned(request, signer, signer.signInitiate(m_request, request.header));
  request.path = BaiduUri().initiatePath(m_request);
  return initiateUpload(request, ReadInitiateJson);
}

std::string BaiduMultipartUploader::partDigest(const char* data, int length) {
  return Sha1Hex(reinterpret_cast<const unsigned char*>(data), length);
}

bool BaiduMultipartUploader::uploadPart(const cloud::PartData& part) {
  BaiduMultipartToken signer;
  cloud::CloudRequest request = PartPut(part);
  // PartPut's headers are signed as they stand. part.index 0 is signed and sent as part number 1.
  SetSigned(request, signer, signer.signPart(m_request, part.index + 1, m_result.uploadId, request.header));
  request.path = BaiduUri().partPath(part.index + 1, m_request, m_result);
  return putPart(part, request);
}

bool BaiduMultipartUploader::complete() {
  const std::string partList = CompleteBody(m_parts);
  BaiduMultipartToken signer;
  cloud::CloudRequest request;
  // This is set before signing, like Content-Length below, so both are signed; partList is then
  // sent exactly as measured.
  request.header.m_headers["Content-Type"] = "text/plain";
  request.header.setContentLength(static_cast<int>(partList.size()));
  SetSigned(request, signer, signer.signComplete(m_request, m_result.uploadId, request.header));
  request.path = BaiduUri().completePath(m_request, m_result);
  // Only BOS's own answer, a JSON object with the object's eTag, proves the
  // object was put together; a 200 may still carry an error object.
  return completeUpload(partList, request, [](const std::string& body) {
    Json::Value answer;
    // Success needs parseable JSON with a non-empty eTag.
    return ReadJson(body, answer) && !cloud::TextMember(answer, "eTag").empty();
  });
}

std::string BaiduMultipartUploader::resumeKey() { return m_request->objectKey(); }

std::string BaiduMultipartUploader::refusalCode(const cloud::CloudReply& reply) {
  Json::Value answer;
  // Returns an empty string when the reply body is not JSON.
  return ReadJson(reply.body, answer) ? cloud::TextMember(answer, "code") : std::string();
}

}  // namespace baidu
