/*
 * Sends a whole file to Upyun as one multipart form POST to the bucket path and checks the answer.
 * post gives uploadObject a builder and a predicate. The builder signs a policy and writes the
 * policy, the signature and the file into the MemFile declared in post. The predicate accepts only
 * an HTTP 200 whose JSON body names the stored object.
 */
#include "src/cloud/upyun/UpyunObjUploader.h"

#include <json/value.h>

#include "foundation/JsonText.h"
#include "foundation/MemFile.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/upyun/UpyunObjCredentials.h"
#include "src/cloud/upyun/UpyunUri.h"

namespace upyun {

void UpyunObjUploader::post(bool) {
  MemFile form;
  uploadObject([&](const std::shared_ptr<BufferView<char>>& file) { return request(file, form); },
               [this](const cloud::CloudReply& reply) {
                 return reply.status == 200 && IsStoredReply(reply.body, m_request->objectKey());
               });
}

bool UpyunObjUploader::IsStoredReply(const std::string& reply, const std::string& objectKey) {
  Json::Value root;
  if (!ReadJson(reply, root) || !root.isObject()) return false;
  const Json::Value& code = root["code"];
  const Json::Value& url = root["url"];
  // Both the body's "code" and the HTTP status must be 200. Paths are compared after ServicePath
  // on both sides, so url "/photos//a.jpg" matches key "photos/a.jpg".
  return code.isIntegral() && code.asInt64() == 200 && url.isString() &&
         UpyunUri::ServicePath(url.asString()) == UpyunUri::ServicePath(objectKey);
}

cloud::CloudRequest UpyunObjUploader::request(const std::shared_ptr<BufferView<char>>& file, MemFile& form) {
  UpyunObjCredentials signer;
  const std::shared_ptr<UpyunToken> token = signer.token(m_request);
  cloud::CloudRequest request;
  form.m_boundary = request.header.m_boundary;
  form.addField("policy", token->policy);
  form.addField("signature", token->signature);
  form.addFilePart(m_request->key(), file, "file");
  form.endForm();
  request.header.setContentLength(form.size());
  request.path = UpyunUri().bucketPath(m_request);
  request.body = form.getBuffer();
  request.bodyLength = form.size();
  return request;
}

}  // namespace upyun
