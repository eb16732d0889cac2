#include "src/cloud/aws/AwsMultipartUploader.h"

#include <boost/shared_array.hpp>

#include <deque>
#include <future>
#include <mutex>

#include <pugixml.hpp>

#include "src/Biz/Log.h"
#include "src/Network/http/HttpClient.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/aws/AwsMultipartCredentials.h"
#include "src/cloud/aws/AwsUri.h"
#include "foundation/Digest.h"
#include "foundation/FileUtil.h"
#include "foundation/HttpHeader.h"
#include "foundation/MapFile.h"

namespace aws {

namespace {

const wchar_t kAgent[] = L"Tavrimo7";

// A part buffer of length bytes (a part is sent only when read whole).
BufferView<char> NewPartBuffer(const int& length) { return BufferView<char>(new char[length], length); }

// True when an XML reply is an S3 error document.
bool IsErrorDocument(const std::string& reply) {
  pugi::xml_document doc;
  if (!doc.load_buffer(reply.data(), reply.size())) return false;
  return static_cast<bool>(doc.child("Error"));
}

}  // namespace

void AwsMultipartUploader::post(bool resume) {
  if (!m_request) {
    fail();
    return;
  }
  beginRun(GetFileSize64(m_request->m_localPath));
  if (resume) loadResume();
  run();
}

void AwsMultipartUploader::postAsync() {
  // Runs post(true) on its own thread: the resume file is always read.
  cloud::Skyhaul::postAsync();
}

void AwsMultipartUploader::run() {
  bool needInit = m_result.uploadId.empty();
  bool allSent = static_cast<int>(m_parts.size()) == m_blockCount && m_blockCur == m_blockCount;
  bool ok = true;
  if (needInit) ok = initiate();
  if (ok && !allSent) ok = uploadParts();
  if (ok) ok = complete();
  if (IsStopped(m_stop)) return;
  if (ok) {
    m_sigComplete();
  } else {
    fail();  // once, whichever step failed
  }
}

bool AwsMultipartUploader::initiate() {
  AwsMultipartCredentials signer;
  std::string authorization = signer.signInitiate(m_request);
  HttpHeader header;
  header.m_headers.erase("Content-Type");
  header.set("Authorization", authorization);
  header.set("x-amz-date", signer.getAmzDate());
  header.set("x-amz-content-sha256", kEmptyPayloadHash);

  HttpClient client;
  client.setStopFlag(m_stop);
  client.track(client.m_sigError.connect([this](unsigned int code) { onHttpError(code); }));
  client.track(client.m_sigSent.connect([this](unsigned long n) { onBytesSent(0, n); }));
  client.setHeaders(header.text());
  if (IsStopped(m_stop)) return false;
  AwsUri uri;
  if (!client.request(m_request->m_url, uri.initiatePath(m_request), kAgent)) {
    if (!IsStopped(m_stop)) LOG_DEBUG("初始化错误，详细信息：" << client.getFailureText());
    return false;
  }
  if (client.getStatus() == 200 && !client.getResponse().empty()) return parseInitiate(client.getResponse());
  onInitError(client.getResponse());
  return false;
}

bool AwsMultipartUploader::parseInitiate(std::string reply) {
  pugi::xml_document doc;
  if (!doc.load_buffer(reply.data(), reply.size())) {
    LOG_DEBUG("初始化成功，解析返回值失败");
    return false;
  }
  if (doc.child("Error")) {
    onInitError(std::string());
    return false;
  }
  pugi::xml_node result = doc.child("InitiateMultipartUploadResult");
  m_result.key = result.child("Key").text().get();
  m_result.uploadId = result.child("UploadId").text().get();
  if (m_result.uploadId.empty()) {
    LOG_DEBUG("初始化成功，解析返回值失败");
    return false;
  }
  saveResume();
  return true;
}

void AwsMultipartUploader::onInitError(std::string text) { LOG_DEBUG("初始化错误，详细信息：" << text); }

bool AwsMultipartUploader::uploadParts() {
  startTimer();
  Brevak::IO::MapFile file;
  bool ok = false;
  if (!file.open(m_request->m_localPath)) {
    LOG_DEBUG("打开本地文件失败：" << m_request->m_localPath);
  } else {
    // While one part is sent, the next one is read and hashed on a helper
    // thread, so that hashing does not hold up the transfer. Part i uses
    // buffer i % 2: memory stays at two parts whatever the file's size.
    constexpr int kAhead = 1;
    BufferView<char> buffers[kAhead + 1] = {NewPartBuffer(m_partSize), NewPartBuffer(m_partSize)};
    std::deque<std::future<PartData>> pending;
    auto schedule = [&](int index) {
      BufferView<char>& buffer = buffers[index % (kAhead + 1)];
      pending.push_back(
          std::async(std::launch::async, [this, &file, &buffer, index] { return readPart(file, index, buffer); }));
    };
    for (int k = 0; k < kAhead && m_blockCur + k < m_blockCount; ++k) schedule(m_blockCur + k);
    for (int index = m_blockCur; index < m_blockCount; ++index) {
      PartData current = pending.front().get();
      pending.pop_front();
      // Its buffer differs from this part's and from those still being read.
      if (current.ok && index + kAhead < m_blockCount) schedule(index + kAhead);
      bool r = sendPart(index, current);
      if (IsStopped(m_stop)) {
        ok = false;
        break;
      }
      ok = r;
      if (!r) break;
    }
    // The helpers use the file and the buffers: wait for them before
    // leaving, whatever ended the loop.
    for (auto& f : pending) f.wait();
  }
  stopTimer();
  file.close();
  return ok;
}

AwsMultipartUploader::PartData AwsMultipartUploader::readPart(Brevak::IO::MapFile& file, int index,
                                                             BufferView<char>& buffer) {
  PartData part;
  part.index = index;
  part.offset = static_cast<int64_t>(index) * m_partSize;
  part.data = buffer;
  int want = expectedPartLength(index);
  {
    // Readers may share the file; its position is one per file.
    std::lock_guard<std::mutex> guard(m_readLock);
    file.seek(part.offset);
    part.length = want > 0 ? static_cast<int>(file.read(buffer.m_data.get(), want)) : 0;
  }
  part.expected = want;
  // A short read (the file shrank or failed) fails the part: a padded or
  // truncated part must never reach the object.
  part.ok = want > 0 && part.length == want;
  if (part.ok) part.hash = Sha256Hex(reinterpret_cast<const unsigned char*>(buffer.m_data.get()), part.length);
  return part;
}

bool AwsMultipartUploader::sendPart(int index, const PartData& part) {
  LOG_DEBUG("\r\n\r\n");
  LOG_DEBUG("当前块：" << index + 1 << " 总块数：" << m_blockCount);
  if (!part.ok || part.index != index) {
    LOG_DEBUG("块读取错误 索引：" << index << " 读取：" << part.length << " 应为：" << part.expected);
    return false;
  }
  const int n = part.length;
  const std::string& hash = part.hash;
  // The part's MD5 serves the log only: computed only when the log is on.
  LOG_DEBUG("当前块大小：" << n << " 块偏移：" << part.offset << "块MD5：" << Md5Hex(reinterpret_cast<const unsigned char*>(part.data.m_data.get()), n));

  AwsMultipartCredentials signer;
  std::string authorization = signer.signPart(m_request, index + 1, m_result.uploadId, hash);
  HttpHeader header;
  header.m_headers.erase("Content-Type");
  header.setContentLength(n);
  header.set("Authorization", authorization);
  header.set("x-amz-date", signer.getAmzDate());
  header.set("x-amz-content-sha256", hash);

  HttpClient client;
  client.m_verb = L"PUT";
  client.setStopFlag(m_stop);
  client.track(client.m_sigError.connect([this](unsigned int code) { onHttpError(code); }));
  client.track(client.m_sigSent.connect([this, n](unsigned long sent) { onBytesSent(n, sent); }));
  client.setHeaders(header.text());
  client.setBody(part.data.m_data.get(), n);
  if (IsStopped(m_stop)) return false;
  AwsUri uri;
  if (!client.request(m_request->m_url, uri.partPath(m_request, index + 1, m_result), kAgent)) {
    if (!IsStopped(m_stop)) LOG_DEBUG("块上传错误 索引：" << index << " 错误信息：" << client.getFailureText());
    return false;
  }
  std::string etag = client.getHeader("ETag");
  if (client.getStatus() == 200 && !etag.empty()) {
    onPartDone(index, n, etag);
    return true;
  }
  onPartError(index, etag);
  return false;
}

void AwsMultipartUploader::onPartError(int index, std::string text) {
  LOG_DEBUG("块上传错误 索引：" << index << " 错误信息：" << text);
}

bool AwsMultipartUploader::complete() {
  std::string body = m_parts.toXml();
  LOG_DEBUG("所有文件块列表信息：\n" << body);
  std::string hash = Sha256Hex(body);
  AwsMultipartCredentials signer;
  std::string authorization = signer.signComplete(m_request, m_result.uploadId, hash);
  HttpHeader header;
  header.m_headers["Content-Type"] = "application/octet-stream; charset=UTF-8";
  header.set("x-amz-date", signer.getAmzDate());
  header.set("x-amz-content-sha256", hash);
  header.set("Authorization", authorization);
  header.setContentLength(static_cast<int>(body.size()));

  HttpClient client;
  client.setStopFlag(m_stop);
  client.track(client.m_sigError.connect([this](unsigned int code) { onHttpError(code); }));
  client.track(client.m_sigSent.connect([this](unsigned long n) { onBytesSent(0, n); }));
  client.setHeaders(header.text());
  client.setBody(body.data(), static_cast<int>(body.size()));
  if (IsStopped(m_stop)) return false;
  AwsUri uri;
  if (!client.request(m_request->m_url, uri.completePath(m_request, m_result), kAgent)) {
    if (!IsStopped(m_stop)) LOG_DEBUG("合并文件块错误，信息：" << client.getFailureText());
    return false;
  }
  // S3 may answer 200 and still report the failure in an Error document.
  const std::string& reply = client.getResponse();
  if (client.getStatus() == 200 && !reply.empty() && !IsErrorDocument(reply)) {
    deleteResume(reply);
    return true;
  }
  onMergeError(reply);
  return false;
}

void AwsMultipartUploader::onMergeError(std::string text) { LOG_DEBUG("合并文件块错误，信息：" << text); }

}  // namespace aws
