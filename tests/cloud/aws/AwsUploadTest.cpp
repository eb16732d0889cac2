// Uploads to Amazon S3 end to end: the real Skyhaul2Nat program, driven
// through its framed JSON protocol, uploads to s3rver behind a front that
// checks every request's Signature V4 (tests/peers/s3front.js). Every
// stored object is fetched back and compared byte for byte; the front's
// request log shows which requests went up. The cases S3 shares with the
// other multipart providers run in the peer upload suite
// (AwsPeerUploadTest.cpp); these are the rest.
#include <gtest/gtest.h>

#include <json/value.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/Digest.h"
#include "foundation/JsonText.h"
#include "tests/cloud/PeerUploadSuite.h"
#include "tests/cloud/aws/S3Peer.h"
#include "tests/support/HostProcess.h"
#include "tests/support/UploadSession.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBytes.h"

namespace {

// The suite's fixture on the S3 peer, with S3's own account settings.
class AwsUploadTest : public PeerUploadSuite {
 protected:
  // The "init" of the account on the peer, without a debug log.
  void init(HostProcess& host) { host.send(initMessage()); }
  Json::Value initMessage() const {
    Json::Value cloud;
    cloud["name"] = GetParam().name;
    cloud["bucket"] = "bk";
    cloud["region"] = GetParam().region;
    cloud["ak"] = StoreFront::kAccessKey;
    cloud["sk"] = StoreFront::kSecretKey;
    cloud["url"] = url();
    Json::Value message;
    message["name"] = "init";
    message["config"]["Cloud"] = cloud;
    return message;
  }
  std::string url() const { return GetParam().url("bk", m_front->port()); }

  // Requests of the bucket in the log from index `from` on.
  int requests(size_t from = 0) const { return logged(" bk /", from); }
  // Complete requests in the log from index `from` on.
  int completes(size_t from = 0) const {
    int n = 0;
    auto lines = m_front->log();
    for (size_t i = from; i < lines.size(); ++i)
      n += lines[i].rfind("POST ", 0) == 0 && lines[i].find("?uploadId=") != std::string::npos;
    return n;
  }
};

TEST_P(AwsUploadTest, EmptyFileIsRefused) {
  HostProcess host;
  init(host);
  std::string md5;
  std::string path = makeFile("empty.bin", 0, md5);
  post(host, 3, path, md5);
  Outcome out = collect(host, nullptr, std::chrono::seconds(20));
  ASSERT_EQ("post_error", out.last);
  EXPECT_EQ(5u, out.events.back()["value"].asUInt());
  EXPECT_EQ(0, logged("PUT"));
}

TEST_P(AwsUploadTest, ServerFaultsEndInPostError) {
  struct Case {
    const char* name;
    const char* fault;
    int64_t size;
    bool keepsResume;
  };
  const Case cases[] = {
      {"500 on a part", R"({"match":"partNumber=2&","action":"500","times":1})", 2 * kPart + 1, true},
      {"connection cut in the middle of a part", R"({"match":"partNumber=1&","action":"cut","times":1})",
       2 * kPart + 1, true},
      {"500 on the single PUT", R"({"method":"PUT","action":"500","times":1})", 1000, false},
      {"complete answered 200 with an error document",
       R"({"match":"?uploadId=","method":"POST","action":"error200","times":1})", kPart + 1, true},
      {"initiate refused", R"({"match":"?uploads","action":"500","times":1})", kPart + 1, false},
      {"complete answered 200 with an HTML page",
       R"({"match":"?uploadId=","method":"POST","action":"html200","times":1})", kPart + 1, true},
      {"complete of an upload the store no longer knows",
       R"({"match":"?uploadId=","method":"POST","action":"nosuchupload","times":1})", kPart + 1, false},
  };
  HostProcess host;
  init(host);
  int id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(m_front->addFaults(c.fault));
    std::string md5;
    std::string path = makeFile("fault" + std::to_string(id) + ".bin", c.size, md5, id);
    post(host, id, path, md5);
    Outcome out = collect(host);
    ASSERT_EQ("post_error", out.last);
    EXPECT_EQ(0u, out.events.back()["value"].asUInt());
    EXPECT_EQ(1, out.count("post_error"));
    EXPECT_EQ(0, out.count("post_complete"));
    EXPECT_EQ(c.keepsResume, std::filesystem::exists(path + ".cloud.cfg"));
    // Nothing else follows the error.
    EXPECT_TRUE(host.readEvent(std::chrono::milliseconds(300)).isNull());
    ++id;
  }
}

TEST_P(AwsUploadTest, AFileThatShrinksFailsInsteadOfSendingAShortPart) {
  std::string md5;
  std::string path = makeFile("shrinks.bin", 3 * kPart + 100, md5);
  // The initiate is held, so the file shrinks after its size was taken and
  // before any part is read.
  ASSERT_TRUE(m_front->addFaults(R"([{"match":"?uploads","action":"slow","delayMs":2000,"times":1}])"));
  HostProcess host;
  init(host);
  post(host, 8, path, md5);
  ASSERT_FALSE(host.readEvent(std::chrono::seconds(10)).isNull());
  std::filesystem::resize_file(path, 2 * kPart + 50);
  Outcome out = collect(host);
  ASSERT_EQ("post_error", out.last);
  EXPECT_EQ(0u, out.events.back()["value"].asUInt());
  EXPECT_EQ(2, out.count("post_part"));
  EXPECT_EQ(2, logged("partNumber="));
  std::string stored;
  EXPECT_FALSE(m_front->fetch("bk", md5 + ".bin", stored));
}

TEST_P(AwsUploadTest, WithoutStorageConfigurationTheUploadFails) {
  HostProcess host;
  Json::Value message;
  message["name"] = "init";
  message["config"]["Debug"] = false;
  host.send(message);
  std::string md5;
  std::string path = makeFile("noconfig.bin", 10, md5);
  post(host, 9, path, md5);
  Outcome out = collect(host, nullptr, std::chrono::seconds(20));
  ASSERT_EQ("post_error", out.last);
  EXPECT_EQ(0u, out.events.back()["value"].asUInt());
}

TEST_P(AwsUploadTest, AnObjectIsStoredOnlyUnderItsOwnChecksum) {
  struct Case {
    const char* name;
    int64_t size;
    std::function<std::string(const std::string& md5)> key;  // what the page sends
    bool stored;
    bool parts;  // the first part goes up before the object is proved
  };
  const Case cases[] = {
      {"a stale checksum, one request", 1000, [](const std::string&) { return Md5Hex(std::string("old")); },
       false, false},
      {"a stale checksum, in parts", kPart + 1, [](const std::string&) { return Md5Hex(std::string("old")); },
       false, true},
      {"its checksum in upper case", 1000,
       [](std::string md5) {
         for (char& c : md5) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return md5;
       },
       true, false},
      {"no checksum", 1000, [](const std::string&) { return std::string(); }, false, false},
      {"no checksum, in parts", kPart + 1, [](const std::string&) { return std::string(); }, false, false},
      {"a path instead of a checksum", 1000, [](const std::string&) { return std::string("../etc/x"); }, false,
       false},
      {"seven digits", 1000, [](const std::string& md5) { return md5.substr(0, 7); }, false, false},
  };
  HostProcess host;
  init(host);
  int id = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t logStart = m_front->log().size();
    std::string md5;
    const std::string path = makeFile("key" + std::to_string(id) + ".bin", c.size, md5, id);
    const std::string key = c.key(md5);
    post(host, id, path, key);
    Outcome out = collect(host);
    ASSERT_EQ(c.stored ? "post_complete" : "post_error", out.last);
    if (c.stored) {
      expectStored(key + ".bin", path);
    } else {
      EXPECT_EQ(0u, out.events.back()["value"].asUInt());
      EXPECT_EQ(0, completes(logStart));
      EXPECT_EQ(c.parts ? 2 : 0, requests(logStart)) << "the initiate and the first part, or nothing";
      std::string stored;
      EXPECT_FALSE(m_front->fetch("bk", key + ".bin", stored));
      EXPECT_FALSE(std::filesystem::exists(path + ".cloud.cfg"));
    }
    ++id;
  }
}

TEST_P(AwsUploadTest, AFileChangedBeforeItsResumeIsNotCompletedAndStartsAfreshUnderItsNewChecksum) {
  std::string md5;
  const std::string path = makeFile("changed.bin", 2 * kPart + 100, md5);
  ASSERT_TRUE(m_front->addFaults(R"({"match":"partNumber=2&","action":"500","times":1})"));
  HostProcess host;
  init(host);
  post(host, 1, path, md5);
  ASSERT_EQ("post_error", collect(host).last);
  ASSERT_TRUE(std::filesystem::exists(path + ".cloud.cfg"));

  // Same size, new bytes in part 1, which the store holds already.
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(1000);
    f.write("changed", 7);
  }
  size_t logStart = m_front->log().size();
  post(host, 2, path, md5, kPart);  // the page resumes with its old checksum
  Outcome stale = collect(host);
  ASSERT_EQ("post_error", stale.last);
  EXPECT_EQ(0u, stale.events.back()["value"].asUInt());
  EXPECT_EQ(0, completes(logStart));
  EXPECT_FALSE(std::filesystem::exists(path + ".cloud.cfg")) << "dropped: its parts never make the file";
  std::string stored;
  EXPECT_FALSE(m_front->fetch("bk", md5 + ".bin", stored));

  logStart = m_front->log().size();
  const std::string fresh = Md5Hex(ReadFileBytes(path));
  post(host, 3, path, fresh, kPart);
  ASSERT_EQ("post_complete", collect(host).last);
  EXPECT_EQ(1, logged("?uploads 200", logStart)) << "a fresh initiate";
  expectStored(fresh + ".bin", path);
}

TEST_P(AwsUploadTest, AnUploadTheStoreForgotStartsAfreshOnTheNextPost) {
  std::string md5;
  const std::string path = makeFile("forgot.bin", 2 * kPart + 1, md5);
  ASSERT_TRUE(m_front->addFaults(R"({"match":"partNumber=2&","action":"nosuchupload","times":1})"));
  HostProcess host;
  init(host);
  post(host, 1, path, md5);
  Outcome first = collect(host);
  ASSERT_EQ("post_error", first.last);
  EXPECT_EQ(0u, first.events.back()["value"].asUInt());
  EXPECT_FALSE(std::filesystem::exists(path + ".cloud.cfg"));

  const size_t logStart = m_front->log().size();
  post(host, 2, path, md5, kPart);
  ASSERT_EQ("post_complete", collect(host).last);
  EXPECT_EQ(1, logged("?uploads 200", logStart));
  EXPECT_EQ(1, logged("partNumber=1&", logStart));
  expectStored(md5 + ".bin", path);
}

TEST_P(AwsUploadTest, AnETagHeaderNamedInLowerCaseStillProvesTheStore) {
  ASSERT_TRUE(m_front->addFaults(R"({"action":"lowercase-etag"})"));
  HostProcess host;
  init(host);
  int id = 70;
  for (int64_t size : {int64_t{1000}, 2 * kPart + 1}) {
    SCOPED_TRACE(size);
    std::string md5;
    const std::string path = makeFile("lower" + std::to_string(id) + ".bin", size, md5, id);
    post(host, id, path, md5);
    ASSERT_EQ("post_complete", collect(host).last);
    expectStored(md5 + ".bin", path);
    ++id;
  }
}

TEST_P(AwsUploadTest, NoUserNameOrPasswordInTheDebugLogOrTheResumeFile) {
  TempDir state;
  HostProcess host({{"XDG_STATE_HOME", state.path()}});
  std::string url = this->url();
  url.insert(url.find("://") + 3, "uploader:pa55w0rd@");
  Json::Value message = initMessage();
  message["config"]["Debug"] = true;
  message["config"]["LogFile"] = "up.log";
  message["config"]["Cloud"]["url"] = url;
  host.send(message);

  std::string md5;
  const std::string path = makeFile("userinfo.bin", 2 * kPart + 1, md5);
  ASSERT_TRUE(m_front->addFaults(R"({"match":"partNumber=2&","action":"500","times":1})"));
  post(host, 1, path, md5);
  ASSERT_EQ("post_error", collect(host).last);
  const std::string resume = ReadFileBytes(path + ".cloud.cfg");
  EXPECT_EQ(std::string::npos, resume.find("pa55w0rd")) << resume;
  EXPECT_NE(std::string::npos, resume.find("http://<redacted>@bk.s3.")) << resume;

  // The resume file still serves the same configuration.
  const size_t logStart = m_front->log().size();
  post(host, 2, path, md5, kPart);
  ASSERT_EQ("post_complete", collect(host).last);
  EXPECT_EQ(0, logged("?uploads", logStart));
  expectStored(md5 + ".bin", path);

  host.closeInput();
  EXPECT_EQ(0, host.wait(std::chrono::seconds(20)));
  const std::string log = ReadFileBytes(state.path() + "/skyhaul/up.log");
  EXPECT_NE(std::string::npos, log.find("<redacted>@bk.s3.")) << "the url is logged, its password is not";
  EXPECT_EQ(std::string::npos, log.find("pa55w0rd"));
}

TEST_P(AwsUploadTest, WhatAKilledRunLeftBesideAFileGoesWithItsNextResumeWrite) {
  std::string md5;
  const std::string path = makeFile("leftover.bin", kPart + 1, md5);
  const std::string leftover = m_dir.write("leftover.bin.cloud.cfg.Ab12Cd", "{\"blockCur\":");
  const std::string users = m_dir.write("leftover.bin.cloud.cfg.backup", "the user's own");
  ASSERT_EQ(0, chmod(leftover.c_str(), 0600));
  ASSERT_EQ(0, chmod(users.c_str(), 0644));
  HostProcess host;
  init(host);
  post(host, 1, path, md5);
  ASSERT_EQ("post_complete", collect(host).last);
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::exists(users));
}

// A folder of small and large files, uploaded one after another by the
// folder worker through the same cloud path.
class AwsFolderUploadTest : public AwsUploadTest {
 protected:
  struct File {
    std::string path, md5;
    int64_t size;
    int id;
  };

  std::vector<File> makeFolder(const std::vector<int64_t>& sizes) {
    std::filesystem::create_directories(m_dir.file("tree/sub"));
    std::vector<File> files;
    int id = 100;
    for (int64_t size : sizes) {
      File f;
      f.size = size;
      f.id = id;
      std::string bytes = TestBytes(static_cast<size_t>(size), static_cast<uint32_t>(id));
      f.md5 = Md5Hex(bytes);
      f.path = m_dir.write((id % 2 ? "tree/sub/f" : "tree/f") + std::to_string(id) + ".dat", bytes);
      files.push_back(f);
      ++id;
    }
    return files;
  }

  void postFolder(HostProcess& host, int id, const std::vector<File>& files) {
    Json::Value folder = FolderOf(id, m_dir.file("tree"));
    for (const File& f : files) AddFolderFile(folder, f.id, f.path, f.size, f.md5);
    Json::Value message;
    message["name"] = "post_folder";
    message["folder"] = folder;
    host.send(message);
  }

  // Events until the folder's own outcome (its post_complete, or its
  // post_error, which carries no "id_f"), or quiet for quietFor.
  std::vector<Json::Value> folderEvents(HostProcess& host, std::chrono::milliseconds quietFor) {
    std::vector<Json::Value> events;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (std::chrono::steady_clock::now() < deadline) {
      Json::Value e = host.readEvent(quietFor);
      if (e.isNull()) break;
      events.push_back(e);
      if (e["name"].asString() == "post_complete" && e["all"].asBool()) break;
      if (e["name"].asString() == "post_error" && !e.isMember("id_f")) break;
    }
    return events;
  }

  static int completed(const std::vector<Json::Value>& events, bool all) {
    int n = 0;
    for (const auto& e : events) n += e["name"].asString() == "post_complete" && e["all"].asBool() == all;
    return n;
  }
};

TEST_P(AwsFolderUploadTest, EveryFileGoesUpAndTheFolderCompletes) {
  std::vector<File> files = makeFolder({100, 2 * kPart + 3, 1, kPart});
  HostProcess host;
  init(host);
  postFolder(host, 50, files);
  std::vector<Json::Value> events = folderEvents(host, std::chrono::seconds(30));
  ASSERT_EQ(1, completed(events, true));
  EXPECT_EQ(4, completed(events, false));
  for (const File& f : files) expectStored(f.md5 + ".dat", f.path);
}

TEST_P(AwsFolderUploadTest, AFailingFileLeavesTheOthersAndNoFolderCompletion) {
  std::vector<File> files = makeFolder({100, kPart + 1, 300, 200});
  // The server answers 500 for every request of the second file.
  ASSERT_TRUE(m_front->addFaults("{\"match\":\"" + files[1].md5 + "\",\"action\":\"500\"}"));
  HostProcess host;
  init(host);
  postFolder(host, 51, files);
  std::vector<Json::Value> events = folderEvents(host, std::chrono::seconds(8));
  EXPECT_EQ(0, completed(events, true));
  EXPECT_EQ(3, completed(events, false));
  for (const auto& e : events) {
    std::string name = e["name"].asString();
    if (name == "post_error" || name == "post_complete") {
      EXPECT_NE(files[1].id, e.get("id_f", -1).asInt()) << WriteJson(e);
    }
  }
  for (size_t i : {0u, 2u, 3u}) expectStored(files[i].md5 + ".dat", files[i].path);
  std::string stored;
  EXPECT_FALSE(m_front->fetch("bk", files[1].md5 + ".dat", stored));
}

TEST_P(AwsFolderUploadTest, StopDuringAFolderUpload) {
  std::vector<File> files = makeFolder({3 * kPart, 100, 200});
  ASSERT_TRUE(m_front->addFaults(R"([{"match":"partNumber=2&","action":"slow","delayMs":3000,"times":1}])"));
  HostProcess host;
  init(host);
  postFolder(host, 52, files);
  for (int i = 0; i < 200; ++i) {
    Json::Value e = host.readEvent(std::chrono::seconds(5));
    ASSERT_FALSE(e.isNull());
    if (e["name"].asString() == "post_part") break;
  }
  Json::Value stop;
  stop["name"] = "stop_file";
  stop["id"] = 52;
  host.send(stop);
  // Reports raised before the stop took effect may still be on their way.
  std::vector<Json::Value> before = folderEvents(host, std::chrono::milliseconds(1500));
  EXPECT_EQ(0, completed(before, true));
  std::vector<Json::Value> after = folderEvents(host, std::chrono::seconds(6));
  EXPECT_EQ(0, completed(after, true));
  for (const auto& e : after) {
    std::string name = e["name"].asString();
    EXPECT_TRUE(name != "post_process" && name != "post_part" && name != "post_error") << WriteJson(e);
  }
  std::string stored;
  EXPECT_FALSE(m_front->fetch("bk", files[0].md5 + ".dat", stored));
  EXPECT_FALSE(m_front->fetch("bk", files[2].md5 + ".dat", stored)) << "no file after the stop";
}

TEST_P(AwsFolderUploadTest, AnEmptyFileIsNeitherStoredNorFailed) {
  std::vector<File> files = makeFolder({100, 0, 200});
  files[1].md5.clear();  // the folder's check gives an empty file no checksum
  HostProcess host;
  init(host);
  postFolder(host, 53, files);
  std::vector<Json::Value> events = folderEvents(host, std::chrono::seconds(30));
  ASSERT_EQ(1, completed(events, true));
  EXPECT_EQ(2, events.back()["completes"].asInt());
  EXPECT_EQ(0, events.back()["errors"].asInt());
  for (const auto& e : events) EXPECT_NE(files[1].id, e.get("id_f", -1).asInt()) << WriteJson(e);
  EXPECT_EQ(2, requests()) << "nothing for the empty file";
  expectStored(files[0].md5 + ".dat", files[0].path);
  expectStored(files[2].md5 + ".dat", files[2].path);
}

TEST_P(AwsFolderUploadTest, AFileWithoutAChecksumSendsNothingAndTheOthersGoUp) {
  std::vector<File> files = makeFolder({100, 300, 200});
  files[1].md5.clear();
  HostProcess host;
  init(host);
  postFolder(host, 54, files);
  std::vector<Json::Value> events = folderEvents(host, std::chrono::seconds(8));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ("post_error", events.back()["name"].asString()) << "the folder's own outcome";
  EXPECT_EQ(0u, events.back()["value"].asUInt());
  EXPECT_EQ(0, completed(events, true));
  EXPECT_EQ(2, completed(events, false));
  EXPECT_EQ(2, requests()) << "nothing for the file without a checksum";
  EXPECT_EQ(0, logged("PUT bk /.dat"));
  expectStored(files[0].md5 + ".dat", files[0].path);
  expectStored(files[2].md5 + ".dat", files[2].path);
}

INSTANTIATE_TEST_SUITE_P(S3, AwsUploadTest, ::testing::Values(S3Peer()),
                         [](const ::testing::TestParamInfo<PeerProvider>&) { return "s3"; });
INSTANTIATE_TEST_SUITE_P(S3, AwsFolderUploadTest, ::testing::Values(S3Peer()),
                         [](const ::testing::TestParamInfo<PeerProvider>&) { return "s3"; });

}  // namespace
