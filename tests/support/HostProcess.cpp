/*
 * Drives the host program through ChildProcess. It sends length-prefixed frames to the program's
 * input and parses framed events from its output. m_buffer holds bytes read but not yet consumed,
 * so a read that brings part of the next frame leaves it there for the next call. fill tops up
 * m_buffer until a count is reached, the output ends (m_eof) or the deadline passes. readFrame,
 * readEvent and readUntil are built on top of fill.
 */
#include "tests/support/HostProcess.h"

#include "foundation/JsonText.h"
#include "tests/support/Deadline.h"

// For example, a 300-byte body gets the prefix 2C 01 00 00.
std::string Frame(const std::string& body) {
  const uint32_t n = static_cast<uint32_t>(body.size());
  std::string out;
  out += static_cast<char>(n & 0xFF);
  out += static_cast<char>((n >> 8) & 0xFF);
  out += static_cast<char>((n >> 16) & 0xFF);
  out += static_cast<char>((n >> 24) & 0xFF);
  return out + body;
}

// The macro SKYHAUL_HOST_PATH is argv[0], and execvp looks it up.
HostProcess::HostProcess(const std::map<std::string, std::string>& env)
    : m_child({SKYHAUL_HOST_PATH}, env, {.pipeInput = true, .pipeOutput = true}) {}

// The child closes the program's input, kills the program if it still
// runs, and closes its output.
HostProcess::~HostProcess() = default;

void HostProcess::writeRaw(const std::string& bytes) { m_child.writeInput(bytes); }

void HostProcess::sendFrame(const std::string& body) { writeRaw(Frame(body)); }

void HostProcess::send(const Json::Value& message) { sendFrame(WriteJson(message)); }

void HostProcess::closeInput() { m_child.closeInput(); }

// Returns true once need bytes are buffered. Once m_eof is set, later calls read nothing more and
// only check the buffer.
bool HostProcess::fill(size_t need, std::chrono::steady_clock::time_point deadline) {
  while (m_buffer.size() < need && !m_eof) {
    char buf[65536];
    const ssize_t n = m_child.readSome(buf, sizeof buf, deadline);
    if (n < 0) return false;
    if (n == 0) {
      m_eof = true;
      break;
    }
    m_buffer.append(buf, static_cast<size_t>(n));
  }
  return m_buffer.size() >= need;
}

std::optional<std::string> HostProcess::readFrame(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (!fill(4, deadline)) return std::nullopt;
  const auto* b = reinterpret_cast<const unsigned char*>(m_buffer.data());
  // b[3] is widened to uint32_t before the 24-bit shift, so a high byte of 0x80 or more does not
  // overflow int.
  const uint32_t n = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  // Bytes are removed only once the whole frame is buffered, so after a timeout a partial frame
  // stays for the next call.
  if (!fill(4 + static_cast<size_t>(n), deadline)) return std::nullopt;
  std::string body = m_buffer.substr(4, n);
  m_buffer.erase(0, 4 + static_cast<size_t>(n));
  return body;
}

Json::Value HostProcess::readEvent(std::chrono::milliseconds timeout) {
  const auto body = readFrame(timeout);
  Json::Value v;
  // A timeout, the end of output and a body that is not JSON all give the same null value.
  if (!body || !ReadJson(*body, v)) return Json::Value();
  return v;
}

std::vector<Json::Value> HostProcess::readUntil(const std::string& name,
                                                std::chrono::milliseconds timeout) {
  std::vector<Json::Value> events;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Each read gets only the time left of the shared deadline.
    const auto left = TimeLeft(deadline);
    if (left.count() <= 0) break;
    Json::Value e = readEvent(left);
    if (e.isNull()) break;
    events.push_back(e);
    if (e["name"].asString() == name) break;
  }
  return events;
}

std::string HostProcess::drainOutput(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // size_t(-1) can never be reached, so this reads until the output ends or the deadline passes;
  // the result is not needed.
  fill(static_cast<size_t>(-1), deadline);
  std::string all;
  all.swap(m_buffer);
  return all;
}

int HostProcess::wait(std::chrono::milliseconds timeout) { return m_child.wait(timeout); }

void HostProcess::kill() { m_child.kill(); }
