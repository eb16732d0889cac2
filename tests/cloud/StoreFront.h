#pragma once
// Starts one of the tests' storage-service peers (tests/peers/ossfront.js,
// bosfront.js, s3front.js: a store that checks every request's signature
// with the service's own SDK) on a free loopback port, with its own request
// log, and stops it when the object dies.
#include <memory>
#include <string>
#include <vector>

#include "tests/support/NodePeer.h"

class StoreFront {
 public:
  static constexpr const char* kAccessKey = "AKIDSKYHAULTEST";
  static constexpr const char* kSecretKey = "skyhaul/test+secret";

  // script: the file name in tests/peers; peerArgs: the peer's own options
  // beyond the account, buckets and log. Throws std::runtime_error when the
  // peer does not come up.
  StoreFront(const std::string& script, const std::string& dir, const std::vector<std::string>& buckets,
             const std::vector<std::string>& peerArgs = {});
  ~StoreFront();
  StoreFront(const StoreFront&) = delete;
  StoreFront& operator=(const StoreFront&) = delete;

  int port() const { return m_peer.port(); }
  // The stored object's bytes (key as stored: raw UTF-8); false when it is
  // not there.
  bool fetch(const std::string& bucket, const std::string& key, std::string& bytes) const;
  // The request log, one line per request: "METHOD BUCKET TARGET STATUS".
  std::vector<std::string> log() const;
  // Adds faults (a JSON array or object) through the control endpoint.
  bool addFaults(const std::string& json) const;

 private:
  std::string m_log;
  NodePeer m_peer;
};
