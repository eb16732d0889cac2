#pragma once
// Starts the local COS peer of the tests (tests/peers/cosfront.js: the COS
// file API with every multi-use signature checked) on a free loopback port,
// with its own store and request log, and stops it when the object dies.
// Faults are handed to it over its standard input.
#include <memory>
#include <string>
#include <vector>

#include "tests/support/NodePeer.h"

class CosFront {
 public:
  static constexpr const char* kAppId = "1250000000";
  static constexpr const char* kSecretId = "AKIDSKYHAULCOS";
  static constexpr const char* kSecretKey = "skyhaul/cos+secret";

  // Throws std::runtime_error when the peer does not come up.
  CosFront(const std::string& dir, const std::vector<std::string>& buckets);
  ~CosFront();
  CosFront(const CosFront&) = delete;
  CosFront& operator=(const CosFront&) = delete;

  int port() const { return m_peer.port(); }
  // http://cos.sh.localhost:PORT
  std::string url() const;
  // The stored object's bytes; false when it is not there.
  bool fetch(const std::string& bucket, const std::string& key, std::string& bytes) const;
  // The request log, one line per request: "OP KEY [offset=N] [length=N] STATUS".
  std::vector<std::string> log() const;
  // Log lines from index from on that contain text.
  int logged(const std::string& text, size_t from = 0) const;
  // Waits until a log line contains text; false when none does in time.
  bool waitForLog(const std::string& text, size_t from = 0) const;
  // Adds faults (a JSON array) and waits until the peer has taken them.
  bool addFaults(const std::string& json);

 private:
  std::string m_store;
  std::string m_log;
  NodePeer m_peer;
};
