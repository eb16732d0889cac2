#include "tests/Network/http/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <strings.h>

namespace {

// Port 0 lets the kernel pick a free port, which getsockname then reads back; any failure aborts
// the process, because no test can run without the server.
int ListenOnLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd, 16) != 0)
    std::abort();
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

LoopbackServer::LoopbackServer(Handler handler, bool concurrent)
    : m_handler(std::move(handler)), m_concurrent(concurrent) {
  // m_listen and m_port are set before the thread starts, because run reads them.
  m_listen = ListenOnLoopback(m_port);
  m_thread = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
  // run and stall notice the flag within one 50 ms or 10 ms wait, so the joins below end; close
  // comes last, once no thread can still use the socket.
  m_stopping = true;
  shutdown(m_listen, SHUT_RDWR);
  m_thread.join();
  for (std::thread& t : m_serving) t.join();
  close(m_listen);
}

void LoopbackServer::stall() {
  while (!m_stopping) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void LoopbackServer::run() {
  while (!m_stopping) {
    pollfd p{m_listen, POLLIN, 0};
    // The short timeout makes the loop recheck m_stopping even when no client connects.
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++m_connections;
    if (m_concurrent) {
      // m_serving is only changed on the run thread, and the destructor joins that thread before
      // walking the list, so the list never changes while it is being walked.
      m_serving.emplace_back([this, fd] {
        m_handler(fd, *this);
        close(fd);
      });
      continue;
    }
    // When not concurrent, connections are served one at a time, and later ones wait in the listen
    // backlog of 16.
    m_handler(fd, *this);
    close(fd);
  }
}

void LoopbackServer::limitReceiveBuffer(int bytes) {
  // Accepted connections take the listening socket's size.
  setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

namespace {

// Reads up to the end of the head into out.head, and whatever came after it
// into out.body; length is the head's Content-Length (0 without one).
// False when the connection ends first.
bool ReadHead(int fd, RawRequest& out, size_t& length) {
  std::string data;
  char buffer[65536];
  size_t headEnd;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, n);
  }
  out.head = data.substr(0, headEnd + 4);
  out.body = data.substr(headEnd + 4);
  length = 0;
  size_t at = 0;
  // Matching starts after each CRLF, so the request line is never taken as a header; a later
  // Content-Length overwrites an earlier one, and strtoull skips the space after the colon.
  while ((at = out.head.find("\r\n", at)) != std::string::npos) {
    at += 2;
    if (strncasecmp(out.head.c_str() + at, "Content-Length:", 15) == 0)
      length = std::strtoull(out.head.c_str() + at + 15, nullptr, 10);
  }
  return true;
}

}  // namespace

// Reads until at least length body bytes are present; any extra bytes that came in the same reads
// stay in out.body.
bool ReadRequest(int fd, RawRequest& out) {
  size_t length = 0;
  if (!ReadHead(fd, out, length)) return false;
  char buffer[65536];
  while (out.body.size() < length) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    out.body.append(buffer, n);
  }
  return true;
}

// Counts the body bytes without keeping them, so a 16 MiB body costs no memory here.
bool ReadRequestDroppingBody(int fd, RawRequest& out, size_t& bodyBytes) {
  size_t length = 0;
  if (!ReadHead(fd, out, length)) return false;
  bodyBytes = out.body.size();
  out.body.clear();
  char buffer[65536];
  while (bodyBytes < length) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    bodyBytes += n;
  }
  return true;
}

namespace {

// Waits until fd has something to read (or its end): false when the server
// stops or the time runs out first (timeoutMs < 0: no limit).
bool WaitReadable(int fd, LoopbackServer* server, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!(server && server->stopping())) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) return true;
    // With timeoutMs below 0 the computed end is in the past, which is why the check is guarded.
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() > end) return false;
  }
  return false;
}

}  // namespace

// Waiting first lets a handler on a kept-open connection return when the server stops instead of
// blocking in recv.
bool NextRequest(int fd, LoopbackServer& server, RawRequest& out) {
  return WaitReadable(fd, &server, -1) && ReadRequest(fd, out);
}

// Reads until the head and at least bodyBytes bytes after it are present; with 0 it returns as
// soon as the head is complete. The short-circuit skips the subtraction while no head end is
// found, which would otherwise underflow. A close after the head still returns true with a short
// body.
bool ReadHeadAndSome(int fd, size_t bodyBytes, RawRequest& out) {
  std::string data;
  char buffer[65536];
  size_t headEnd;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos ||
         data.size() - headEnd - 4 < bodyBytes) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    data.append(buffer, n);
  }
  if (headEnd == std::string::npos) return false;
  out.head = data.substr(0, headEnd + 4);
  out.body = data.substr(headEnd + 4);
  return true;
}

// True once the peer closes or resets within timeoutMs; false when time runs out first.
bool ClosedByClient(int fd, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() < 0 || !WaitReadable(fd, nullptr, static_cast<int>(left.count()))) return false;
    // What the client sent before it closed is read and dropped; a reset
    // (it closed with our answer unread) counts as closed too.
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
}

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end the
    // test process.
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}

// Returns a port that was bound and then closed, so connecting to it is refused unless something
// else claims it in the meantime.
int ClosedPort() {
  int port = 0;
  int fd = ListenOnLoopback(port);
  close(fd);
  return port;
}

LoopbackServer::Handler StallingHandler(const StalledRequest& c) {
  // The flag is copied so the handler does not refer to c after this returns.
  const bool readsBody = c.serverReadsBody;
  return [readsBody](int fd, LoopbackServer& server) {
    if (readsBody) {
      RawRequest r;
      ReadRequest(fd, r);
    }
    server.stall();
  };
}

// stoppedAt is written through a reference, so the caller must join the thread before reading it.
std::thread StopLater(const StalledRequest& c, StopFlag flag, std::function<void()> abort,
                      std::chrono::steady_clock::time_point& stoppedAt) {
  const bool useAbort = c.useAbort;
  return std::thread([useAbort, flag, abort, &stoppedAt] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The time is taken before stopping, so the measured delay covers the whole time the stop
    // takes to act.
    stoppedAt = std::chrono::steady_clock::now();
    if (useAbort)
      abort();
    else
      *flag = true;
  });
}
