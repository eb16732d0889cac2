#pragma once
// What the Upyun and Qiniu end-to-end tests share: the real Skyhaul2Nat,
// run west of UTC (TZ=SKY8) with its state folder in the test's folder,
// driven through its framed JSON protocol against a local peer
// (StorePeer); local files, posts, stops, the events up to an outcome, and
// the stored objects compared byte for byte.
#include <gtest/gtest.h>

#include <json/value.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/cloud/StorePeer.h"
#include "tests/support/HostProcess.h"
#include "tests/support/TempDir.h"

struct UploadEvents {
  std::vector<Json::Value> events;
  std::string last;  // "post_complete", "post_error" or "" (none in time)
  int count(const std::string& name) const;
  // "lenSvr" of each "post_part", in order.
  std::vector<int64_t> parts() const;
};

class StoreUploadTest : public ::testing::Test {
 protected:
  static constexpr int64_t kBlock = 4194304;

  // The provider's "Cloud" object for the peer, with the secret key given
  // and the folder "photos".
  virtual Json::Value cloud(const std::string& secretKey) const = 0;
  // The account's secret key on the peer.
  virtual std::string secretKey() const = 0;
  virtual std::string bucket() const { return "bk"; }

  // The program, west of UTC, its log folder under the test's folder.
  std::unique_ptr<HostProcess> startHost() const;
  // "init" with the provider's account; config adds members to "config".
  void init(HostProcess& host, const std::string& secretKey, const Json::Value& config = Json::Value()) const;
  // A local file of size bytes; sets md5.
  std::string makeFile(const std::string& name, int64_t size, std::string& md5, unsigned seed = 1) const;
  void post(HostProcess& host, int id, const std::string& path, const std::string& md5, int64_t lenSvr = 0) const;
  void stop(HostProcess& host, int id) const;
  // Events until the upload's outcome, or until stopWhen holds for one
  // (then last stays empty), or the time runs out.
  UploadEvents collect(HostProcess& host, std::function<bool(const Json::Value&)> stopWhen = nullptr,
                       std::chrono::seconds timeout = std::chrono::seconds(120)) const;
  void expectStored(const std::string& key, const std::string& path) const;
  // The object key of a file: "photos/" + md5 + ext.
  static std::string key(const std::string& md5, const std::string& ext = ".bin") { return "photos/" + md5 + ext; }

  // host uploads a new file of size bytes as id: "post_process" reports,
  // a "post_part" with each of parts (none for one request), then
  // "post_complete"; the object stored and no resume file left.
  void expectUploaded(HostProcess& host, int id, int64_t size, const std::vector<int64_t>& parts) const;
  // A new program uploads a new file of size bytes with that secret key,
  // after the peer took fault ("" for none): exactly one "post_error" 0,
  // nothing after it, nothing stored.
  void expectOnePostError(const std::string& fault, const std::string& secretKey, int64_t size, int id) const;
  // A new program uploads path until blocks 1 and 2 are confirmed and the
  // peer holds block 3 half read (fault: a "stall" whose log line holds
  // stallText); returns the program then.
  std::unique_ptr<HostProcess> uploadUntilBlock3Stalls(const std::string& path, const std::string& md5, int id,
                                                       const std::string& fault, const std::string& stallText,
                                                       const std::string& secretKey) const;
  bool stored(const std::string& key) const;
  struct LocalFile {
    std::string path;
    std::string md5;
  };
  // Makes one file of each size in a folder "tree" (".dat" files) and posts
  // the folder as id.
  std::vector<LocalFile> postFolder(HostProcess& host, int id, const std::vector<int64_t>& sizes) const;
  // Events until the folder's own "post_complete" (true), a "post_error" or
  // silence (false); filesDone counts the files' "post_complete".
  bool folderCompletes(HostProcess& host, int& filesDone) const;

  // A new program resumes the upload of path, the page reporting lenSvr
  // bytes on the server; its events up to the outcome.
  UploadEvents resumeUpload(const std::string& path, const std::string& md5, int id, int64_t lenSvr) const;
  // Writes the resume file of a file of size bytes as this system writes it
  // after blockCur blocks, each block's record being record with its
  // "index", all naming url as "hostPre" and "url".
  void plantResumeFile(const std::string& path, const std::string& md5, int64_t size, int blockCur,
                       const Json::Value& record, const std::string& url) const;
  // With the debug log on (file logName), a new program uploads a small
  // file (it completes) and a file of three blocks that fails under fault;
  // the log's text and the resume file left.
  void uploadWithDebugLog(const std::string& fault, const std::string& logName, std::string& log,
                          std::string& resume) const;
  // None of the peer's secrets, signatures and tokens is in text.
  void expectNoSecretIn(const std::string& text) const;

  // The debug log file named name, in the program's log folder.
  std::string logFile(const std::string& name) const;

  TempDir m_dir;
  std::unique_ptr<StorePeer> m_peer;
};
