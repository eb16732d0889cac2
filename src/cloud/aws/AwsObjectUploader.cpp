#include "src/cloud/aws/AwsObjectUploader.h"

#include "foundation/Digest.h"
#include "foundation/FileUtil.h"
#include "src/Biz/Log.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/aws/AwsObjCredentials.h"
#include "src/cloud/aws/AwsUri.h"

namespace aws {

void AwsObjectUploader::post(bool) {
  // A stop that arrived before the run is kept: the job's flag is cleared
  // by the worker when the job starts, never here.
  m_lenLoc.store(0);
  m_lenSvr.store(0);
  m_posted.store(0);
  resetOutcome();
  upload();
}

void AwsObjectUploader::postAsync() { cloud::Skyhaul::postAsync(); }

void AwsObjectUploader::onBytesSent(unsigned long n) { objectBytesSent(n); }

void AwsObjectUploader::onComplete(std::string) { m_sigComplete(); }

void AwsObjectUploader::upload() {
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
  // The very bytes that go up must be the object its key names.
  if (!objectMatchesKey(file->m_data.get(), file->m_length)) {
    fail();
    return;
  }
  const std::string payloadHash = Sha256Hex(*file);

  AwsObjCredentials signer;
  const std::string authorization = signer.sign(m_request, payloadHash);
  cloud::CloudRequest request;
  request.verb = L"PUT";
  request.header.set("Content-Type", "application/octet-stream");
  request.header.set("Connection", "Keep-Alive");
  request.header.set("Authorization", authorization);
  request.header.set("x-amz-date", signer.getAmzDate());
  request.header.set("x-amz-content-sha256", payloadHash);
  request.path = AwsUri().objectPath(m_request);
  request.body = file->m_data.get();
  request.bodyLength = file->m_length;

  startTimer();
  cloud::CloudReply reply;
  if (send(request, reply)) {
    const std::string etag = reply.etag();
    if (reply.status == 200 && !etag.empty()) {
      onComplete(etag);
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

}  // namespace aws
