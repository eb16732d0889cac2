/*
 * Hands the base's uploadObject a request builder and a success test. The builder hashes the file,
 * signs the PUT, and fills its headers, path and body.
 */
#include "src/cloud/aws/AwsObjectUploader.h"

#include "foundation/Digest.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/aws/AwsObjCredentials.h"
#include "src/cloud/aws/AwsUri.h"

namespace aws {

void AwsObjectUploader::post(bool) {
  uploadObject([this](const std::shared_ptr<BufferView<char>>& file) { return request(file); },
               [](const cloud::CloudReply& reply) { return reply.status == 200 && !reply.etag().empty(); });
}

cloud::CloudRequest AwsObjectUploader::request(const std::shared_ptr<BufferView<char>>& file) {
  // One hash of the buffer serves both the signature and the x-amz-content-sha256 header. The body
  // below comes from the same buffer, so the signed hash describes the bytes sent.
  const std::string payloadHash = Sha256Hex(*file);
  AwsObjCredentials signer;
  const std::string authorization = signer.sign(m_request, payloadHash);
  cloud::CloudRequest request;
  request.verb = L"PUT";
  request.header.set("Content-Type", "application/octet-stream");
  request.header.set("Connection", "Keep-Alive");
  request.header.set("Authorization", authorization);
  // This is read only after sign, which sets the date the signature covers.
  request.header.set("x-amz-date", signer.getAmzDate());
  request.header.set("x-amz-content-sha256", payloadHash);
  request.path = AwsUri().objectPath(m_request);
  request.body = file->m_data.get();
  request.bodyLength = file->m_length;
  return request;
}

}  // namespace aws
