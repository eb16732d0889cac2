#include "tests/support/HostProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "foundation/JsonText.h"

std::string Frame(const std::string& body) {
  const uint32_t n = static_cast<uint32_t>(body.size());
  std::string out;
  out += static_cast<char>(n & 0xFF);
  out += static_cast<char>((n >> 8) & 0xFF);
  out += static_cast<char>((n >> 16) & 0xFF);
  out += static_cast<char>((n >> 24) & 0xFF);
  return out + body;
}

HostProcess::HostProcess(const std::map<std::string, std::string>& env) {
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  m_pid = fork();
  if (m_pid < 0) throw std::runtime_error("fork");
  if (m_pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    execl(SKYHAUL_HOST_PATH, SKYHAUL_HOST_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  m_in = in[1];
  m_out = out[0];
}

HostProcess::~HostProcess() {
  if (m_in >= 0) close(m_in);
  if (!m_reaped) {
    kill();
  }
  if (m_out >= 0) close(m_out);
}

void HostProcess::writeRaw(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(m_in, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void HostProcess::sendFrame(const std::string& body) { writeRaw(Frame(body)); }

void HostProcess::send(const Json::Value& message) { sendFrame(WriteJson(message)); }

void HostProcess::closeInput() {
  if (m_in >= 0) close(m_in);
  m_in = -1;
}

bool HostProcess::fill(size_t need, std::chrono::steady_clock::time_point deadline) {
  while (m_buffer.size() < need && !m_eof) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{m_out, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[65536];
    const ssize_t n = read(m_out, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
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
  const uint32_t n = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  if (!fill(4 + static_cast<size_t>(n), deadline)) return std::nullopt;
  std::string body = m_buffer.substr(4, n);
  m_buffer.erase(0, 4 + static_cast<size_t>(n));
  return body;
}

Json::Value HostProcess::readEvent(std::chrono::milliseconds timeout) {
  const auto body = readFrame(timeout);
  Json::Value v;
  if (!body || !ReadJson(*body, v)) return Json::Value();
  return v;
}

std::vector<Json::Value> HostProcess::readUntil(const std::string& name,
                                                std::chrono::milliseconds timeout) {
  std::vector<Json::Value> events;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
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
  fill(static_cast<size_t>(-1), deadline);
  std::string all;
  all.swap(m_buffer);
  return all;
}

int HostProcess::wait(std::chrono::milliseconds timeout) {
  if (m_reaped) return m_status;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
      m_reaped = true;
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return m_status;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill();
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void HostProcess::kill() {
  if (m_reaped || m_pid <= 0) return;
  ::kill(m_pid, SIGKILL);
  int status = 0;
  waitpid(m_pid, &status, 0);
  m_reaped = true;
  m_status = 128 + SIGKILL;
}
