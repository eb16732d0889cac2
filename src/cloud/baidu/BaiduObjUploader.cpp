/*
 * Hands uploadObject a request builder and a success test. The builder fills the headers that get
 * signed, signs them, then adds Authorization, Date, the path and the body.
 */
#include "src/cloud/baidu/BaiduObjUploader.h"

#include "foundation/Digest.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/baidu/BaiduObjToken.h"
#include "src/cloud/baidu/BaiduUri.h"

namespace baidu {

void BaiduObjUploader::post(bool) {
  uploadObject([this](const std::shared_ptr<BufferView<char>>& file) { return request(file); },
               [](const cloud::CloudReply& reply) { return reply.status == 200 && !reply.etag().empty(); });
}

cloud::CloudRequest BaiduObjUploader::request(const std::shared_ptr<BufferView<char>>& file) {
  cloud::CloudRequest request;
  request.verb = L"PUT";
  request.header.m_headers.erase("Content-Type");
  request.header.set("Content-Type", m_request->contentType());
  request.header.setContentLength(file->m_length);
  // This must be set before signing, since x-bce-* headers are signed. It hashes the same buffer
  // that is sent as the body.
  request.header.set("x-bce-content-sha256", Sha256Hex(*file));
  BaiduObjToken signer;
  request.header.set("Authorization", signer.sign(m_request, request.header));
  // Date is added after signing, so it stays outside the signature.
  request.header.set("Date", signer.getDate());
  request.path = BaiduUri().objectPath(m_request);
  request.body = file->m_data.get();
  request.bodyLength = file->m_length;
  return request;
}

}  // namespace baidu
