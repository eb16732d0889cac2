/*
 * Runs the peer script as a child process and talks to it for the tests. The constructor turns the
 * store directory, request log, buckets and faults into the script's command line and hands it to
 * a NodePeer that owns the process. url and cloudConfig build the addresses and settings an
 * account needs. fetch and addFaults go through the peer's control endpoint, and log reads back
 * the file the peer writes.
 */
#include "tests/cloud/aws/S3Front.h"

namespace {

std::vector<std::string> Arguments(const std::string& dir, const std::string& log,
                                   const std::vector<std::string>& buckets, const std::vector<std::string>& faults) {
  std::vector<std::string> args = {PeerScript("s3front.js"), "--dir", dir + "/store", "--log", log,
                                   "--access-key", S3Front::kAccessKey, "--secret-key", S3Front::kSecretKey};
  // Each bucket becomes its own flag pair, so {"a", "b"} adds --bucket a --bucket b; faults follow
  // the same pattern.
  for (const auto& b : buckets) args.insert(args.end(), {"--bucket", b});
  for (const auto& f : faults) args.insert(args.end(), {"--fault", f});
  return args;
}

}  // namespace

S3Front::S3Front(const std::string& dir, const std::vector<std::string>& buckets,
                 const std::vector<std::string>& faults)
    : m_log(dir + "/requests.log"), m_peer(Arguments(dir, m_log, buckets, faults), "the S3 peer") {}

S3Front::~S3Front() = default;

std::string S3Front::url(const std::string& bucket, const std::string& region) const {
  return "http://" + bucket + ".s3." + region + ".localhost:" + std::to_string(port());
}

Json::Value S3Front::cloudConfig(const std::string& bucket, const std::string& sk) const {
  Json::Value cloud;
  cloud["name"] = "aws";
  cloud["bucket"] = bucket;
  cloud["region"] = "us-east-1";
  cloud["ak"] = kAccessKey;
  cloud["sk"] = sk;
  cloud["url"] = url(bucket);
  return cloud;
}

bool S3Front::fetch(const std::string& bucket, const std::string& key, std::string& bytes) const {
  bytes.clear();
  // Only a 200 counts as found; bytes is cleared first so a miss never leaves an earlier object's
  // bytes behind.
  return m_peer.control("GET", "/__control/object/" + bucket + "/" + key, "", bytes) == 200;
}

bool S3Front::addFaults(const std::string& json) const {
  std::string reply;
  // The control endpoint answers 204 when it accepts the faults; any other status is reported as
  // false.
  return m_peer.control("POST", "/__control/faults", json, reply) == 204;
}

std::vector<std::string> S3Front::log() const { return FileLines(m_log); }
