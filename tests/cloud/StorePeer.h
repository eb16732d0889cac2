#pragma once
// Starts one of the local Upyun or Qiniu peers of the tests
// (tests/peers/upyunfront.js, qiniufront.js, on tests/peers/storepeer.js)
// on a free loopback port with its own request log, and stops it when the
// object dies. Host names under ".localhost" reach it on that port.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

class ChildProcess;

class StorePeer {
 public:
  // script: the peer's file in tests/peers; args: its options. Throws
  // std::runtime_error when the peer does not come up.
  StorePeer(const std::string& script, const std::string& dir, const std::vector<std::string>& args);
  ~StorePeer();
  StorePeer(const StorePeer&) = delete;
  StorePeer& operator=(const StorePeer&) = delete;

  int port() const { return m_port; }
  // http://HOST:PORT
  std::string url(const std::string& host) const;
  // The stored object's bytes; false when it is not there.
  bool fetch(const std::string& bucket, const std::string& key, std::string& bytes) const;
  // Adds faults (a JSON array or object) through the control endpoint.
  bool addFaults(const std::string& json) const;
  // Every secret, signature and token the peer saw or issued.
  std::vector<std::string> secrets() const;
  // The request log: "METHOD HOST PATH WHAT STATUS" per request.
  std::vector<std::string> log() const;
  // Log lines from index `from` on that hold every one of texts.
  int logged(const std::vector<std::string>& texts, size_t from = 0) const;
  // Waits until a log line holds text; false when none did in time.
  bool waitForLog(const std::string& text, std::chrono::milliseconds timeout) const;

 private:
  std::unique_ptr<ChildProcess> m_process;
  int m_port = 0;
  std::string m_log;
};
