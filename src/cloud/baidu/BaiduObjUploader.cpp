#include "src/cloud/baidu/BaiduObjUploader.h"

#include "foundation/Digest.h"
#include "foundation/FileUtil.h"
#include "src/Biz/Log.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/baidu/BaiduObjToken.h"
#include "src/cloud/baidu/BaiduUri.h"

namespace baidu {

void BaiduObjUploader::post(bool) {
  // A stop that arrived before the run is kept: the worker clears the
  // job's flag when the job starts, never the uploader.
  m_lenLoc.store(0);
  m_lenSvr.store(0);
  m_posted.store(0);
  resetOutcome();
  upload();
}

void BaiduObjUploader::upload() {
  LOG_DEBUG("Object对象上传模式");
  if (!m_request) {
    fail();
    return;
  }
  // The whole file, or nothing: no truncated body is ever sent.
  std::shared_ptr<BufferView<char>> file = LoadFileView(m_request->m_localPath);
  if (!file) {
    LOG_DEBUG("读取本地文件失败：" << m_request->m_localPath);
    fail();
    return;
  }
  m_lenLoc.store(file->m_length);

  cloud::CloudRequest request;
  request.verb = L"PUT";
  request.header.m_headers.erase("Content-Type");
  request.header.set("Content-Type", m_request->contentType());
  request.header.setContentLength(file->m_length);
  request.header.set("x-bce-content-sha256", Sha256Hex(*file));
  BaiduObjToken signer;
  request.header.set("Authorization", signer.sign(m_request, request.header));
  request.header.set("Date", signer.getDate());
  request.path = BaiduUri().objectPath(m_request);
  request.body = file->m_data.get();
  request.bodyLength = file->m_length;

  startTimer();
  cloud::CloudReply reply;
  if (send(request, reply)) {
    if (reply.status == 200 && !reply.header("ETag").empty()) {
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

}  // namespace baidu
