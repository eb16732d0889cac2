#pragma once
// A bare TCP server on 127.0.0.1 with a free port, for tests that need to see
// the exact bytes a client sends or to answer in ways a real server would
// not (stall, cut a body short). Connections are served one at a time on the
// server's own thread by the handler (or each on a thread of its own when
// concurrent); the socket is closed after the handler returns. A handler
// that keeps a connection open must end once stopping() is true.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/StopFlag.h"

class LoopbackServer {
 public:
  using Handler = std::function<void(int fd, LoopbackServer& server)>;
  explicit LoopbackServer(Handler handler, bool concurrent = false);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return m_port; }
  int connections() const { return m_connections.load(); }
  bool stopping() const { return m_stopping.load(); }
  // Blocks a handler until the server is destroyed (a server that stalls).
  void stall();
  // Caps the kernel's receive buffer of the connections accepted after the
  // call (make it before a client connects), so that little of what the
  // handler has not read yet waits on the server's side.
  void limitReceiveBuffer(int bytes);

 private:
  void run();

  Handler m_handler;
  bool m_concurrent;
  std::vector<std::thread> m_serving;  // concurrent connections' threads, joined at the end
  int m_listen = -1;
  int m_port = 0;
  std::atomic<int> m_connections{0};
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
};

struct RawRequest {
  std::string head;  // request line and headers up to and including the blank line
  std::string body;  // Content-Length bytes after the head
};

// Reads one request whose body length is given by its Content-Length.
bool ReadRequest(int fd, RawRequest& out);
// Waits for the next request on a kept-alive connection: false when the
// client closed it or the server is stopping.
bool NextRequest(int fd, LoopbackServer& server, RawRequest& out);
// Reads the head and then bodyBytes bytes of the body (or all of a shorter one).
bool ReadHeadAndSome(int fd, size_t bodyBytes, RawRequest& out);
// Reads one request like ReadRequest but keeps none of its body: out.body
// stays empty and bodyBytes tells how much arrived. Nothing grows while the
// body comes in, so a large one drains at the pace of the socket.
bool ReadRequestDroppingBody(int fd, RawRequest& out, size_t& bodyBytes);
// True when the client closed the connection (end of stream) within the time.
bool ClosedByClient(int fd, int timeoutMs);
bool SendAll(int fd, const std::string& bytes);
// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

// A server that keeps every request it reads and answers 200 "ok".
struct RecordingServer {
  std::mutex mutex;
  std::vector<RawRequest> requests;
  LoopbackServer server{[this](int fd, LoopbackServer&) {
    RawRequest r;
    if (!ReadRequest(fd, r)) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      requests.push_back(r);
    }
    SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  }};
};

// The ways the clients' tests stop a request that hangs: by the stop flag or
// by abort(), while the server holds its answer back or while the body's
// writes are stuck because the server reads nothing.
struct StalledRequest {
  const char* name;
  size_t body;
  bool serverReadsBody;
  bool useAbort;  // abort() instead of the stop flag
};
inline const StalledRequest kStalledRequests[] = {
    {"flag while waiting for the answer", 10, true, false},
    {"abort while waiting for the answer", 10, true, true},
    {"flag while the body is stuck", 64 << 20, false, false},
    {"abort while the body is stuck", 64 << 20, false, true},
};
// Serves a connection the stalled way: reads the request when the case says
// so, then holds the connection until the server goes.
LoopbackServer::Handler StallingHandler(const StalledRequest& c);
// Stops a running request 300 ms from now on a thread of its own, the way
// the case says (the flag, or abort), and notes when in stoppedAt.
std::thread StopLater(const StalledRequest& c, StopFlag flag, std::function<void()> abort,
                      std::chrono::steady_clock::time_point& stoppedAt);
