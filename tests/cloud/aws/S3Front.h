#pragma once
// Starts the local S3 peer of the tests (tests/peers/s3front.js: s3rver
// behind a front that checks every AWS Signature V4) on free loopback
// ports, with its own store and request log, and stops it when the object
// dies.
#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/NodePeer.h"

class S3Front {
 public:
  static constexpr const char* kAccessKey = "AKIDSKYHAULTEST";
  static constexpr const char* kSecretKey = "skyhaul/test+secret";

  // faults: JSON texts passed as --fault. Throws std::runtime_error when
  // the peer does not come up.
  S3Front(const std::string& dir, const std::vector<std::string>& buckets,
          const std::vector<std::string>& faults = {});
  ~S3Front();
  S3Front(const S3Front&) = delete;
  S3Front& operator=(const S3Front&) = delete;

  int port() const { return m_peer.port(); }
  // http://BUCKET.s3.REGION.localhost:PORT
  std::string url(const std::string& bucket, const std::string& region = "us-east-1") const;
  // The page's "Cloud" settings of an account on this peer.
  Json::Value cloudConfig(const std::string& bucket = "bk", const std::string& sk = kSecretKey) const;
  // The stored object's bytes; false when it is not there.
  bool fetch(const std::string& bucket, const std::string& key, std::string& bytes) const;
  // The request log, one line per request: "METHOD BUCKET PATH?QUERY STATUS".
  std::vector<std::string> log() const;
  // Adds faults (a JSON array or object) through the control endpoint.
  bool addFaults(const std::string& json) const;

 private:
  std::string m_log;
  NodePeer m_peer;
};
