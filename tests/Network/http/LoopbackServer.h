#pragma once
// A bare TCP server on 127.0.0.1 with a free port, for tests that need to see
// the exact bytes a client sends or to answer in ways a real server would
// not (stall, cut a body short). Connections are served one at a time on the
// server's own thread by the handler; the socket is closed after it returns.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

class LoopbackServer {
 public:
  using Handler = std::function<void(int fd, LoopbackServer& server)>;
  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return m_port; }
  int connections() const { return m_connections.load(); }
  bool stopping() const { return m_stopping.load(); }
  // Blocks a handler until the server is destroyed (a server that stalls).
  void stall();

 private:
  void run();

  Handler m_handler;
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
bool SendAll(int fd, const std::string& bytes);
// A port on 127.0.0.1 where nothing listens.
int ClosedPort();
