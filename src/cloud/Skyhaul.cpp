/*
 * The shared run of every provider uploader. send() turns one CloudRequest into one HTTP exchange:
 * it checks the stop flag, reads any file range, wires the client's signals into bytesSent and
 * onHttpError, and fills a CloudReply. uploadObject() is the whole run of a single-request upload:
 * read the file, prove it against its key, send it with the timer running, then emit complete or
 * error at most once. fail() and resetOutcome() share m_failed so that error is emitted at most
 * once per run. Neither is emitted after a stop.
 */
#include "src/cloud/Skyhaul.h"

#include <boost/algorithm/string/trim.hpp>

#include <algorithm>

#include "foundation/DataCrypto.h"
#include "foundation/EngineThread.h"
#include "foundation/FileUtil.h"
#include "foundation/MapFile.h"
#include "platform/Clock.h"
#include "src/Biz/Log.h"
#include "src/Network/http/ClientRequest.h"
#include "src/Network/http/HttpClient.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ObjectChecksum.h"
#include "src/cloud/PartReader.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/ResumeFile.h"

namespace cloud {

const wchar_t kUserAgent[] = L"Tavrimo7";

std::string CloudReply::header(const std::string& name) const { return FindHeader(headers, name); }

std::string CloudReply::etag() const { return BareTag(header("ETag")); }

// Trims, drops every double quote, then trims again, so ` "abc" ` becomes `abc` and quoted and
// bare tags compare equal.
std::string BareTag(std::string etag) {
  boost::algorithm::trim(etag);
  etag.erase(std::remove(etag.begin(), etag.end(), '"'), etag.end());
  boost::algorithm::trim(etag);
  return etag;
}

namespace {

// Exactly length bytes of the file from offset, or nothing.
std::unique_ptr<char[]> ReadRange(const std::wstring& path, int64_t offset, int length) {
  // The file is opened afresh for each request, and a short read yields nullptr rather than a
  // truncated body.
  Brevak::IO::MapFile file;
  if (!file.open(path)) return nullptr;
  std::unique_ptr<char[]> bytes(new char[length]);
  file.seek(offset);
  if (file.read(bytes.get(), length) != length) return nullptr;
  return bytes;
}

}  // namespace

Skyhaul::Skyhaul() : m_speedResult(std::make_shared<SpeedResult>(this)) {}

Skyhaul::~Skyhaul() { stopTimer(); }

void Skyhaul::post(bool) {}

// The lambda holds a shared pointer to the uploader, which keeps it alive until the detached
// thread's post() returns.
void Skyhaul::postAsync() {
  std::shared_ptr<Skyhaul> self;
  try {
    self = shared_from_this();
  } catch (const std::bad_weak_ptr&) {
    return;  // not held by a shared pointer: nothing could keep it alive
  }
  EngineThread::Start("upload", [self] { self->post(true); });
}

bool Skyhaul::send(const CloudRequest& request, CloudReply& reply) {
  // Cleared first so that no field of an earlier reply survives an early return.
  reply = CloudReply();
  if (IsStopped(m_stop)) {
    reply.failure = "stopped";
    return false;
  }
  const char* body = request.body;
  int length = request.bodyLength;
  std::unique_ptr<char[]> range;
  // A request that names a file range has its body replaced by those bytes. The range buffer lives
  // until send returns, which covers the whole request.
  if (request.fileLength > 0) {
    range = ReadRange(m_request->m_localPath, request.fileOffset, request.fileLength);
    if (!range) {
      reply.failure = "the local file could not be read whole";
      return false;
    }
    body = range.get();
    length = request.fileLength;
  }

  std::unique_ptr<HttpClient> client = m_makeClient ? m_makeClient() : std::make_unique<HttpClient>();
  client->m_verb = request.verb;
  client->setStopFlag(m_stop);
  // Copied out so the sent-bytes slot needs nothing from request once it fires.
  const int partLen = request.partLen;
  client->track(client->m_sigError.connect([this](unsigned int code) { onHttpError(code); }));
  client->track(client->m_sigSent.connect([this, partLen](unsigned long n) { bytesSent(partLen, n); }));
  client->setHeaders(request.header.text());
  client->setBody(body, length);
  // An empty request url falls back to the record's url; the path always comes from the request.
  const bool carried = client->request(request.url.empty() ? m_request->m_url : request.url, request.path,
                                       kUserAgent);
  reply.status = client->getStatus();
  reply.body = std::move(client->getResponse());
  reply.headers = client->m_respHeaders;
  // A transport failure with no text of its own is reported as "stopped".
  if (!carried) reply.failure = client->getFailureText().empty() ? "stopped" : client->getFailureText();
  return carried;
}

void Skyhaul::bytesSent(int, unsigned long n) {
  // Stamping each report keeps the timer from ticking while bytes are flowing, since it ticks only
  // after a second of silence.
  m_timer.m_lastActivity.store(platform::TickCount());
  countSent(static_cast<int64_t>(n), m_lenLoc.load());
  m_sigProgress(m_speedResult);
}

void Skyhaul::updateSpeed() { m_speed.store(sampleSpeed(m_posted.load())); }

void Skyhaul::onHttpError(unsigned int) {}

void Skyhaul::uploadObject(const ObjectRequest& request, const ObjectStored& stored) {
  // All counters and the outcome are reset for this run, but the stop flag is not.
  m_lenLoc.store(0);
  m_lenSvr.store(0);
  m_posted.store(0);
  resetOutcome();
  LOG_DEBUG("Object对象上传模式");
  if (!m_request) {
    fail();
    return;
  }
  std::shared_ptr<BufferView<char>> file = LoadFileView(m_request->m_localPath);
  if (!file) {
    LOG_DEBUG("读取本地文件失败：" << m_request->m_localPath);
    fail();
    return;
  }
  // Set before the checksum check, so progress percentages divide by the real size.
  m_lenLoc.store(file->m_length);
  // The very bytes that go up must be the object its key names.
  if (!objectMatchesKey(file->m_data.get(), file->m_length)) {
    fail();
    return;
  }
  const CloudRequest put = request(file);

  // The timer runs only around the send, and stopTimer is reached on every path after it.
  startTimer();
  CloudReply reply;
  if (send(put, reply)) {
    if (stored(reply)) {
      m_sigComplete();
    } else {
      LOG_DEBUG("上传失败，状态：" << reply.status << " 信息：" << LoggableReply(reply.body));
      fail();
    }
  } else if (!IsStopped(m_stop)) {
    LOG_DEBUG("上传请求失败：" << reply.failure);
    fail();
  }
  stopTimer();
}

bool Skyhaul::objectMatchesKey(const char* data, int64_t length) {
  if (!m_request) return false;
  if (!data || length <= 0) {
    LOG_DEBUG("本地文件为空，不上传：" << m_request->m_localPath);
    return false;
  }
  // The whole object is hashed in one update with the algorithm the record names, then compared as
  // hex with the checksum the key was named after.
  std::unique_ptr<DataCrypto> checksum(DataCrypto::create(m_request->m_checksumType));
  checksum->update(data, static_cast<size_t>(length));
  const std::string computed = checksum->hexDigest();
  if (SameChecksum(computed, m_request->m_md5)) return true;
  LOG_DEBUG("文件校验值与对象名不符，不上传：" << computed << " 对象名校验值：" << m_request->m_md5);
  return false;
}

bool Skyhaul::partsMatchKey(PartReader& reader) {
  if (!m_request) return false;
  // The checksum may read the whole file, so the stop is checked only after it and before any
  // verdict is logged.
  const std::string computed = reader.objectChecksum(m_stop);
  if (IsStopped(m_stop)) return false;
  if (!serverPartsHold(reader)) return false;
  if (computed.empty()) {
    LOG_DEBUG("文件未能完整读取校验，不合并");
    return false;
  }
  if (SameChecksum(computed, m_request->m_md5)) return true;
  LOG_DEBUG("文件校验值与对象名不符，不合并：" << computed << " 对象名校验值：" << m_request->m_md5);
  removeResumeFile();
  return false;
}

bool Skyhaul::serverPartsHold(PartReader& reader) {
  const int changed = reader.changedPart();
  // A negative index means no server part has been found to differ.
  if (changed < 0) return true;
  LOG_DEBUG("服务端已有的块与本地文件不符，不合并，删除续传文件 索引：" << changed);
  removeResumeFile();
  return false;
}

void Skyhaul::removeResumeFile() {
  if (m_request) RemoveResumeFile(m_request->resumePath());
}

void Skyhaul::fail() {
  if (IsStopped(m_stop)) return;
  // exchange returns the old value, so only the first failure of a run reaches m_sigError until
  // resetOutcome.
  if (m_failed.exchange(true)) return;
  m_sigError();
}

void Skyhaul::startTimer() {
  // The old connection is dropped first, so a second startTimer leaves one tick slot, not two.
  m_tick.disconnect();
  m_tick = m_timer.m_sigTick.connect([this] { updateSpeed(); });
  m_timer.start();
}

void Skyhaul::stopTimer() {
  m_timer.stop();
  m_tick.disconnect();
}

}  // namespace cloud
