#include "src/cloud/aws/AwsObjectUploader.h"

#include "src/Biz/Log.h"
#include "src/Network/http/HttpClient.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/aws/AwsObjCredentials.h"
#include "src/cloud/aws/AwsUri.h"
#include "foundation/Digest.h"
#include "foundation/FileUtil.h"
#include "foundation/HttpHeader.h"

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
  std::string payloadHash = Sha256Hex(*file);

  AwsObjCredentials signer;
  std::string authorization = signer.sign(m_request, payloadHash);

  HttpHeader header;
  header.set("Content-Type", "application/octet-stream");
  header.set("Connection", "Keep-Alive");
  header.set("x-amz-date", signer.getAmzDate());
  header.set("x-amz-content-sha256", payloadHash);
  header.set("Authorization", authorization);

  HttpClient client;
  client.m_verb = L"PUT";
  client.setStopFlag(m_stop);
  client.track(client.m_sigError.connect([this](unsigned int code) { onHttpError(code); }));
  client.track(client.m_sigSent.connect([this](unsigned long n) { onBytesSent(n); }));
  client.setHeaders(header.text());
  client.setBody(file->m_data.get(), file->m_length);

  startTimer();
  AwsUri uri;
  bool ok = client.request(m_request->m_url, uri.objectPath(m_request), L"Tavrimo7");
  if (ok) {
    std::string etag = client.getHeader("ETag");
    if (client.getStatus() == 200 && !etag.empty()) {
      onComplete(etag);
    } else {
      LOG_DEBUG("上传失败，状态：" << client.getStatus() << " 信息：" << client.getResponse());
      fail();
    }
  } else if (!IsStopped(m_stop)) {
    LOG_DEBUG("上传请求失败：" << client.getFailureText());
    fail();
  }
  stopTimer();
}

}  // namespace aws
