#pragma once
// Runs one of the tests' Node.js peers (tests/peers/*.js): it prints
// {"port":N} on one line once it listens on loopback, and ends when its
// input ends, which the object closes when it dies (then SIGTERM, and
// SIGKILL after a second).
#include <memory>
#include <string>
#include <vector>

class ChildProcess;
namespace Json {
class Value;
}

class NodePeer {
 public:
  // args: what follows "node" on the command line (PeerScript(NAME) for a
  // peer). Throws std::runtime_error "<what> did not start ..." when no
  // port comes within 30 seconds.
  NodePeer(const std::vector<std::string>& args, const std::string& what);
  ~NodePeer();
  NodePeer(const NodePeer&) = delete;
  NodePeer& operator=(const NodePeer&) = delete;

  int port() const { return m_port; }
  // Its input and output, for peers that take commands there.
  ChildProcess& process() { return *m_process; }
  // A request to the peer's control endpoint http://127.0.0.1:PORT + path:
  // the status (0 when no answer came), the answer's body in reply.
  long control(const char* method, const std::string& path, const std::string& body, std::string& reply) const;

 private:
  std::unique_ptr<ChildProcess> m_process;
  int m_port = 0;
};

// The path of the peer script tests/peers/name.
std::string PeerScript(const std::string& name);
// The lines of a text file (none when it is missing), such as a peer's
// request log.
std::vector<std::string> FileLines(const std::string& path);
// The member of the one JSON object on line; false when line holds none.
bool MemberOfJsonLine(const std::string& line, const char* member, Json::Value& value);
