#include "src/cloud/qcloud/QCloudObjUploader.h"

#include "foundation/Digest.h"
#include "foundation/FileUtil.h"
#include "foundation/MemFile.h"
#include "src/Biz/Log.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/qcloud/QCloudFileApi.h"

namespace qcloud {

void QCloudObjUploader::post(bool) {
  // A stop that arrived before the run is kept: the job's flag is cleared
  // by the worker when the job starts, never here.
  m_lenLoc.store(0);
  m_lenSvr.store(0);
  m_posted.store(0);
  resetOutcome();
  upload();
}

void QCloudObjUploader::onComplete(std::string) { m_sigComplete(); }

void QCloudObjUploader::parseReply(const std::string& reply) {
  if (ReadCosReply(reply).alreadyStored()) {
    onComplete(reply);
    return;
  }
  LOG_DEBUG("上传失败，状态：400 信息：" << reply);
  fail();
}

void QCloudObjUploader::upload() {
  LOG_DEBUG("Object对象上传模式");
  if (!m_request) {
    fail();
    return;
  }
  // The whole file, or nothing: a file that cannot be read to the size it
  // had when opened fails here, so no truncated body is ever sent.
  std::shared_ptr<BufferView<char>> file = LoadFileView(m_request->m_localPath);
  if (!file) {
    LOG_DEBUG("读取本地文件失败：" << m_request->m_localPath);
    fail();
    return;
  }
  m_lenLoc.store(file->m_length);

  MemFile form;
  form.addField("op", "upload");
  form.addField("sha", Sha1Hex(*file));
  form.addFilePart(m_request->key(), file, "filecontent");
  form.endForm();
  const cloud::CloudRequest request = FormRequest(m_request, form);

  startTimer();
  cloud::CloudReply reply;
  if (send(request, reply)) {
    // A 200 proves the upload only with the service's code 0 in its body.
    const CosReply answer = ReadCosReply(reply.body);
    if (reply.status == 200 && (answer.succeeded() || answer.alreadyStored())) {
      onComplete(reply.body);
    } else if (reply.status == 400) {
      parseReply(reply.body);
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

}  // namespace qcloud
