/*
 * Sends a whole file as one signed PUT through uploadObject. request() builds the headers and
 * body, and the stored test accepts the reply.
 */
#include "src/cloud/aliyun/AliyunObjectUploader.h"

#include "src/cloud/CloudRequest.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/aliyun/AliyunObjCredentials.h"
#include "src/cloud/aliyun/AliyunUri.h"

namespace aliyun {

void AliyunObjectUploader::post(bool) {
  uploadObject([this](const std::shared_ptr<BufferView<char>>& file) { return request(file); },
               [](const cloud::CloudReply& reply) { return reply.status == 200 && !reply.etag().empty(); });
}

cloud::CloudRequest AliyunObjectUploader::request(const std::shared_ptr<BufferView<char>>& file) {
  AliyunObjCredentials signer;
  // Signed before the Date header is read, because signing fixes the date.
  const std::string authorization = signer.sign(m_request);
  cloud::CloudRequest request;
  request.verb = L"PUT";
  // The type that was signed, or none at all when it is empty.
  request.header.m_headers.erase("Content-Type");
  request.header.set("Content-Type", m_request->contentType());
  request.header.set("Date", signer.getDate());
  request.header.setContentLength(file->m_length);
  request.header.set("Authorization", authorization);
  request.path = AliyunUri().objectPath(m_request);
  // The body points into the file buffer, which uploadObject keeps alive until the send returns.
  request.body = file->m_data.get();
  request.bodyLength = file->m_length;
  return request;
}

}  // namespace aliyun
