#include "src/cloud/upyun/UpyunObjUploader.h"

#include <json/value.h>

#include "foundation/FileUtil.h"
#include "foundation/JsonText.h"
#include "foundation/MemFile.h"
#include "src/Biz/Log.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/upyun/UpyunObjCredentials.h"
#include "src/cloud/upyun/UpyunUri.h"

namespace upyun {

void UpyunObjUploader::post(bool) {
  // A stop that arrived before the run is kept: the job's flag is cleared
  // by the worker when the job starts, never here.
  m_lenLoc.store(0);
  m_lenSvr.store(0);
  m_posted.store(0);
  resetOutcome();
  upload();
}

void UpyunObjUploader::postAsync() { cloud::Skyhaul::postAsync(); }

bool UpyunObjUploader::IsStoredReply(const std::string& reply, const std::string& objectKey) {
  Json::Value root;
  if (!ReadJson(reply, root) || !root.isObject()) return false;
  const Json::Value& code = root["code"];
  const Json::Value& url = root["url"];
  return code.isIntegral() && code.asInt64() == 200 && url.isString() && url.asString() == "/" + objectKey;
}

void UpyunObjUploader::upload() {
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

  UpyunObjCredentials signer;
  const std::shared_ptr<UpyunToken> token = signer.token(m_request);
  cloud::CloudRequest request;
  MemFile form;
  form.m_boundary = request.header.m_boundary;
  form.addField("policy", token->policy);
  form.addField("signature", token->signature);
  form.addFilePart(m_request->key(), file, "file");
  form.endForm();
  request.header.setContentLength(form.size());
  request.path = UpyunUri().bucketPath(m_request);
  request.body = form.getBuffer();
  request.bodyLength = form.size();

  startTimer();
  cloud::CloudReply reply;
  if (send(request, reply)) {
    if (reply.status == 200 && IsStoredReply(reply.body, m_request->objectKey())) {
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

}  // namespace upyun
