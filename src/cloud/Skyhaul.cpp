#include "src/cloud/Skyhaul.h"

#include "foundation/EngineThread.h"
#include "foundation/MapFile.h"
#include "platform/Clock.h"
#include "src/Network/http/HttpClient.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ResRequest.h"

namespace cloud {

const wchar_t kUserAgent[] = L"Tavrimo7";

std::string CloudReply::header(const std::string& name) const {
  auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

namespace {

// Exactly length bytes of the file from offset, or nothing.
std::unique_ptr<char[]> ReadRange(const std::wstring& path, int64_t offset, int length) {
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
  reply = CloudReply();
  if (IsStopped(m_stop)) {
    reply.failure = "stopped";
    return false;
  }
  const char* body = request.body;
  int length = request.bodyLength;
  std::unique_ptr<char[]> range;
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
  const int partLen = request.partLen;
  client->track(client->m_sigError.connect([this](unsigned int code) { onHttpError(code); }));
  client->track(client->m_sigSent.connect([this, partLen](unsigned long n) { bytesSent(partLen, n); }));
  client->setHeaders(request.header.text());
  client->setBody(body, length);
  const bool carried = client->request(request.url.empty() ? m_request->m_url : request.url, request.path,
                                       kUserAgent);
  reply.status = client->getStatus();
  reply.body = std::move(client->getResponse());
  reply.headers = client->m_respHeaders;
  if (!carried) reply.failure = client->getFailureText().empty() ? "stopped" : client->getFailureText();
  return carried;
}

void Skyhaul::bytesSent(int, unsigned long n) { objectBytesSent(n); }

void Skyhaul::updateSpeed() { m_speed.store(sampleSpeed(m_posted.load())); }

void Skyhaul::onHttpError(unsigned int) {}

void Skyhaul::objectBytesSent(unsigned long n) {
  m_timer.m_lastActivity.store(platform::TickCount());
  countSent(static_cast<int64_t>(n), m_lenLoc.load());
  m_sigProgress(m_speedResult);
}

void Skyhaul::fail() {
  if (IsStopped(m_stop)) return;
  if (m_failed.exchange(true)) return;
  m_sigError();
}

void Skyhaul::startTimer() {
  m_tick.disconnect();
  m_tick = m_timer.m_sigTick.connect([this] { updateSpeed(); });
  m_timer.start();
}

void Skyhaul::stopTimer() {
  m_timer.stop();
  m_tick.disconnect();
}

}  // namespace cloud
