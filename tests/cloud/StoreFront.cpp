/*
 * Starts a NodePeer whose command line carries the script, the log path, the test account and a
 * pair of options per bucket. The peer's control endpoint is used to read stored objects and to
 * add faults. log() reads the request log file the peer writes into dir.
 */
#include "tests/cloud/StoreFront.h"

namespace {

// Order on the line: script path, log, access key, secret key, one "--bucket" pair per bucket,
// then peerArgs last.
std::vector<std::string> Arguments(const std::string& script, const std::string& log,
                                   const std::vector<std::string>& buckets, const std::vector<std::string>& peerArgs) {
  std::vector<std::string> args = {PeerScript(script), "--log", log, "--access-key", StoreFront::kAccessKey,
                                   "--secret-key", StoreFront::kSecretKey};
  for (const auto& b : buckets) args.insert(args.end(), {"--bucket", b});
  args.insert(args.end(), peerArgs.begin(), peerArgs.end());
  return args;
}

// Every byte but letters and digits as %XX: the control endpoint decodes it.
std::string Escape(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Letters and digits pass unchanged; "photos/x.bin" becomes "photos%2Fx%2Ebin".
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(static_cast<char>(c));
    } else {
      // The high nibble then the low one. Iterating as unsigned char keeps bytes of 0x80 and up
      // within the 16 digits.
      out += {'%', kDigits[c >> 4], kDigits[c & 15]};
    }
  }
  return out;
}

}  // namespace

StoreFront::StoreFront(const std::string& script, const std::string& dir, const std::vector<std::string>& buckets,
                       const std::vector<std::string>& peerArgs)
    : m_log(dir + "/requests.log"), m_peer(Arguments(script, m_log, buckets, peerArgs), script) {}

StoreFront::~StoreFront() = default;

bool StoreFront::fetch(const std::string& bucket, const std::string& key, std::string& bytes) const {
  bytes.clear();
  // Bucket and key are escaped separately, so a '/' inside the key cannot split the control path.
  // Only 200 counts as found.
  return m_peer.control("GET", "/__control/object/" + Escape(bucket) + "/" + Escape(key), "", bytes) == 200;
}

bool StoreFront::addFaults(const std::string& json) const {
  std::string reply;
  // Only 204 counts as accepted.
  return m_peer.control("POST", "/__control/faults", json, reply) == 204;
}

std::vector<std::string> StoreFront::log() const { return FileLines(m_log); }
