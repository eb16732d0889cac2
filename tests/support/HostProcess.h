#pragma once
// Runs the real Skyhaul2Nat program on pipes, as a browser does: frames go
// to its standard input, framed events come back from its standard output;
// its error output stays on the test's.
#include <sys/types.h>

#include <json/value.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

class HostProcess {
 public:
  // env: extra environment variables for the program.
  explicit HostProcess(const std::map<std::string, std::string>& env = {});
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Raw bytes to the program's input.
  void writeRaw(const std::string& bytes);
  // One frame holding the body.
  void sendFrame(const std::string& body);
  void send(const Json::Value& message);
  // Closes the program's input.
  void closeInput();

  // The next frame's body, or nothing when none arrives in time or the
  // output ends.
  std::optional<std::string> readFrame(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The next event parsed; a null value when none arrives in time.
  Json::Value readEvent(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Events until one named `name` arrives (inclusive) or the time runs out.
  std::vector<Json::Value> readUntil(const std::string& name,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Waits for the program to end; its exit status, or -1 when it did not
  // end in time (it is then killed).
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Everything the program has written to its output so far (and the rest
  // until it ends, once its input is closed).
  std::string drainOutput(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void kill();
  pid_t pid() const { return m_child.pid(); }

 private:
  bool fill(size_t need, std::chrono::steady_clock::time_point deadline);

  ChildProcess m_child;
  std::string m_buffer;
  bool m_eof = false;
};

// A frame: the body's length as 4 bytes little-endian, then the body.
std::string Frame(const std::string& body);
