/*
 * Runs the COS peer script under NodePeer with its own store directory and request log, then lets
 * tests read both straight from disk and inject faults through the peer's standard input. The
 * constructor builds the command line from the fixed credentials and the bucket list. m_store and
 * m_log are declared before m_peer, so they are already set when m_peer's initializer reads them.
 * fetch, log, logged and waitForLog only read files the peer writes, while addFaults writes one
 * line and blocks on one reply line.
 */
#include "tests/cloud/qcloud/CosFront.h"

#include <chrono>
#include <fstream>
#include <thread>

#include <json/value.h>

#include "foundation/JsonText.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

std::vector<std::string> Arguments(const std::string& store, const std::string& log,
                                   const std::vector<std::string>& buckets) {
  std::vector<std::string> args = {PeerScript("cosfront.js"), "--dir", store, "--log", log,
                                   "--appid", CosFront::kAppId, "--secret-id", CosFront::kSecretId,
                                   "--secret-key", CosFront::kSecretKey};
  // Each bucket becomes its own "--bucket" pair; an empty list passes none.
  for (const auto& b : buckets) args.insert(args.end(), {"--bucket", b});
  return args;
}

}  // namespace

CosFront::CosFront(const std::string& dir, const std::vector<std::string>& buckets)
    : m_store(dir + "/store"),
      m_log(dir + "/requests.log"),
      m_peer(Arguments(m_store, m_log, buckets), "the COS peer") {}

CosFront::~CosFront() = default;

std::string CosFront::url() const { return "http://cos.sh.localhost:" + std::to_string(port()); }

bool CosFront::fetch(const std::string& bucket, const std::string& key, std::string& bytes) const {
  // The key is appended as it stands, so slashes in it become subdirectories under the store.
  const std::string path = m_store + "/" + kAppId + "/" + bucket + "/" + key;
  // Cleared first so a false result always leaves bytes empty.
  bytes.clear();
  if (!std::ifstream(path).good()) return false;
  bytes = ReadFileBytes(path);
  return true;
}

std::vector<std::string> CosFront::log() const { return FileLines(m_log); }

// Counts matching lines, not occurrences; a from at or past the log's end gives 0.
int CosFront::logged(const std::string& text, size_t from) const {
  const auto lines = log();
  int n = 0;
  for (size_t i = from; i < lines.size(); ++i) n += lines[i].find(text) != std::string::npos;
  return n;
}

bool CosFront::waitForLog(const std::string& text, size_t from) const {
  // Polls every 20 ms for up to 30 seconds, rereading the whole log file on each pass.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (logged(text, from) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool CosFront::addFaults(const std::string& json) {
  m_peer.process().writeInput("{\"faults\":" + json + "}\n");
  Json::Value ok;
  // True only when a reply line arrives within 10 seconds and carries an "ok" member that is true.
  return MemberOfJsonLine(m_peer.process().readOutput(std::chrono::seconds(10), true), "ok", ok) && ok.asBool();
}
