#pragma once
// Uploads end to end for a provider whose multipart uploads resume from the
// resume file: the real Skyhaul2Nat, driven through its framed JSON
// protocol, uploads to the provider's local peer (a store that checks every
// signature with the service's own SDK). Every stored object is fetched back
// and compared byte for byte; the peer's request log shows which requests
// went up. A provider's test file instantiates the suite with its
// PeerProvider.
#include <gtest/gtest.h>

#include <json/value.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/cloud/StoreFront.h"
#include "tests/support/HostProcess.h"
#include "tests/support/UploadSession.h"
#include "tests/support/TempDir.h"

struct InitiateFault {
  const char* name;
  const char* body;  // answered with status 200 to a correctly signed initiate
};

struct PeerProvider {
  const char* name;    // the "Cloud" name
  const char* script;  // the peer in tests/peers
  int64_t threshold;   // larger files go in parts
  // The endpoint of bucket on the peer's port.
  std::string (*url)(const std::string& bucket, int port);
  // Initiate answers that must end the upload with "post_error" 0.
  std::vector<InitiateFault> badInitiates;
  // What the debug log must show where a refusal echoes the signature it
  // was sent (nullptr: the service echoes none).
  const char* refusalEcho = nullptr;
  // A text of this service's Authorization values, which no log or resume
  // file may hold (nullptr: none beyond those every peer is checked for).
  const char* authorizationMark = nullptr;
  // What the signers log between a caption and its value.
  const char* captionBreak = "";
  const char* region = "bj";  // the "Cloud" region
  // The peer's own options beyond the account, buckets and log (dir: the
  // test's folder); nullptr: none.
  std::vector<std::string> (*peerArgs)(const std::string& dir) = nullptr;
  // Whether object keys start with the "Cloud" folder (S3's hold none).
  bool folderInKey = true;
  // The digest of a part's bytes that the resume file records with it
  // (nullptr: SHA-1 hex).
  std::string (*partDigest)(const std::string& bytes) = nullptr;
};

// Prints the provider's name in the test names.
void PrintTo(const PeerProvider& provider, std::ostream* out);

class PeerUploadSuite : public ::testing::TestWithParam<PeerProvider> {
 protected:
  static constexpr int64_t kPart = 5242880;

  using Outcome = UploadOutcome;

  void SetUp() override;

  // A host whose debug log goes to logFile() (inside the test's folder).
  std::unique_ptr<HostProcess> startHost();
  void init(HostProcess& host, const std::string& folder = "", const std::string& sk = StoreFront::kSecretKey);
  // Writes a local file; returns its path and sets md5.
  std::string makeFile(const std::string& name, int64_t size, std::string& md5, unsigned seed = 1);
  void post(HostProcess& host, int id, const std::string& path, const std::string& md5, int64_t lenSvr = 0);
  // Sends "stop_file" for id.
  static void stop(HostProcess& host, int id);
  // Collects events until the upload's outcome, or until stopWhen returns
  // true for an event (last then stays empty), or the time runs out.
  static Outcome collect(HostProcess& host, std::function<bool(const Json::Value&)> stopWhen = nullptr,
                         std::chrono::seconds timeout = std::chrono::seconds(120)) {
    return CollectUpload(host, stopWhen, timeout);
  }
  void expectStored(const std::string& key, const std::string& path);
  // Log lines from index `from` on that contain text.
  int logged(const std::string& text, size_t from = 0) const;
  std::string logFile() const;
  // The parts of a multipart upload of size bytes.
  static int parts(int64_t size) { return static_cast<int>((size + kPart - 1) / kPart); }
  // The digest the resume file records for a part of these bytes.
  std::string partDigest(const std::string& bytes) const;

  TempDir m_dir;
  std::unique_ptr<StoreFront> m_front;
};
