/*
 * Builds the single multipart form POST that sends a whole file to Qiniu, and decides which reply
 * proves it stored. post hands uploadObject a request builder and a reply predicate. The builder
 * signs an upload token, writes the fields and the file into the MemFile declared in post, and
 * points the request at that form's buffer, so the form lives as long as uploadObject's run.
 */
#include "src/cloud/qiniu/QiniuObjUploader.h"

#include <json/value.h>

#include "foundation/DataCrypto.h"
#include "foundation/JsonText.h"
#include "foundation/MemFile.h"
#include "foundation/StringUtil.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/qiniu/QiniuCredentials.h"
#include "src/cloud/qiniu/QiniuUri.h"

namespace qiniu {

uint32_t Crc32(const char* data, size_t length) {
  CrcCrypto crc;
  crc.update(data, length);
  // The digest comes back as hex text, and parsing it in base 16 gives the number: for example
  // "0000001f" becomes 31.
  return static_cast<uint32_t>(std::stoul(crc.hexDigest(), nullptr, 16));
}

bool IsStoredReply(const std::string& reply, const std::string& objectKey) {
  Json::Value root;
  if (!ReadJson(reply, root) || !root.isObject()) return false;
  const Json::Value& hash = root["hash"];
  const Json::Value& key = root["key"];
  // An empty hash, or a key other than the one sent, counts as not stored.
  return hash.isString() && !hash.asString().empty() && key.isString() && key.asString() == objectKey;
}

void QiniuObjUploader::post(bool) {
  MemFile form;
  uploadObject([&](const std::shared_ptr<BufferView<char>>& file) { return request(file, form); },
               [this](const cloud::CloudReply& reply) {
                 // kFileExists counts as success without a body check, because the key already
                 // holds an object.
                 return reply.status == kFileExists ||
                        (reply.status == 200 && IsStoredReply(reply.body, m_request->objectKey()));
               });
}

cloud::CloudRequest QiniuObjUploader::request(const std::shared_ptr<BufferView<char>>& file, MemFile& form) {
  QiniuCredentials signer;
  const std::string token = signer.uploadToken(m_request);
  cloud::CloudRequest request;
  form.m_boundary = request.header.m_boundary;
  form.addField("token", token);
  form.addField("key", m_request->objectKey());
  form.addField("name", m_request->key());
  // The CRC-32 travels as decimal text, as FormatInt64 writes it.
  form.addField("crc32", FormatInt64(Crc32(file->m_data.get(), static_cast<size_t>(file->m_length))));
  form.addFilePart(m_request->key(), file, "file");
  form.endForm();
  request.header.setContentLength(form.size());
  request.path = QiniuUri().objectPath(m_request);
  request.body = form.getBuffer();
  request.bodyLength = form.size();
  return request;
}

}  // namespace qiniu
