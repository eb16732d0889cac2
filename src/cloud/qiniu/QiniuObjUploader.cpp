#include "src/cloud/qiniu/QiniuObjUploader.h"

#include <json/value.h>

#include "foundation/DataCrypto.h"
#include "foundation/FileUtil.h"
#include "foundation/JsonText.h"
#include "foundation/MemFile.h"
#include "foundation/StringUtil.h"
#include "src/Biz/Log.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/qiniu/QiniuCredentials.h"
#include "src/cloud/qiniu/QiniuUri.h"

namespace qiniu {

uint32_t Crc32(const char* data, size_t length) {
  CrcCrypto crc;
  crc.update(data, length);
  return static_cast<uint32_t>(std::stoul(crc.hexDigest(), nullptr, 16));
}

bool IsStoredReply(const std::string& reply, const std::string& objectKey) {
  Json::Value root;
  if (!ReadJson(reply, root) || !root.isObject()) return false;
  const Json::Value& hash = root["hash"];
  const Json::Value& key = root["key"];
  return hash.isString() && !hash.asString().empty() && key.isString() && key.asString() == objectKey;
}

void QiniuObjUploader::post(bool) {
  // A stop that arrived before the run is kept: the job's flag is cleared
  // by the worker when the job starts, never here.
  m_lenLoc.store(0);
  m_lenSvr.store(0);
  m_posted.store(0);
  resetOutcome();
  upload();
}

void QiniuObjUploader::postAsync() { cloud::Skyhaul::postAsync(); }

void QiniuObjUploader::upload() {
  LOG_DEBUG("Object对象上传模式");
  if (!m_request) {
    fail();
    return;
  }
  // The whole file, or nothing: a short read fails here.
  std::shared_ptr<BufferView<char>> file = LoadFileView(m_request->m_localPath);
  if (!file) {
    LOG_DEBUG("读取本地文件失败：" << m_request->m_localPath);
    fail();
    return;
  }
  m_lenLoc.store(file->m_length);

  QiniuCredentials signer;
  const std::string token = signer.uploadToken(m_request);
  cloud::CloudRequest request;
  MemFile form;
  form.m_boundary = request.header.m_boundary;
  form.addField("token", token);
  form.addField("key", m_request->objectKey());
  form.addField("name", m_request->key());
  form.addField("crc32", FormatInt64(Crc32(file->m_data.get(), static_cast<size_t>(file->m_length))));
  form.addFilePart(m_request->key(), file, "file");
  form.endForm();
  request.header.setContentLength(form.size());
  request.path = QiniuUri().objectPath(m_request);
  request.body = form.getBuffer();
  request.bodyLength = form.size();

  startTimer();
  cloud::CloudReply reply;
  if (send(request, reply)) {
    if (reply.status == kFileExists || (reply.status == 200 && IsStoredReply(reply.body, m_request->objectKey()))) {
      m_sigComplete();
    } else {
      LOG_DEBUG("上传失败，状态：" << reply.status << " 信息：" << reply.body);
      fail();
    }
  } else if (!IsStopped(m_stop)) {
    LOG_DEBUG("上传请求失败：" << reply.failure);
    fail();
  }
  stopTimer();
}

}  // namespace qiniu
