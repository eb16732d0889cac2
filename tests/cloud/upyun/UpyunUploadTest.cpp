// Uploads to Upyun end to end: the real Skyhaul2Nat, run west of UTC,
// uploads to the local Upyun peer (tests/peers/upyunfront.js), which checks
// every policy and signature by Upyun's public definition, every block
// against its hash and the merged file against the init's. Every stored
// object is fetched back; the peer's request log shows what went up and to
// which host.
#include <boost/algorithm/string/case_conv.hpp>
#include <json/value.h>

#include <chrono>
#include <filesystem>
#include <locale>
#include <string>
#include <thread>
#include <vector>

#include "foundation/JsonText.h"
#include "tests/cloud/StoreUploadTest.h"
#include "tests/support/JsonValues.h"

namespace {

const char kHost[] = "v0.upyun.localhost";
// The peer holds block 3 (zero-based index 2) half read.
const char kStallBlock3[] = R"({"match":"block 2","action":"stall","delayMs":8000,"times":1})";
const char kStalled[] = "block 2 stall";

const PeerProvider kUpyun = {
    "upyun", "upyunfront.js", 5242880,
    [](const std::string&, int port) { return std::string("http://") + kHost + ":" + std::to_string(port); }, {}};

using UpyunUploadTest = StoreUploadTest;

TEST_P(UpyunUploadTest, SizesGoUpInOneFormUploadOrInBlocks) {
  struct Case {
    const char* name;
    int64_t size;
    std::vector<int64_t> parts;  // empty: one form upload
  };
  const Case cases[] = {
      {"one byte", 1, {}},
      {"exactly the threshold", 5242880, {}},
      {"three blocks", 10000000, {4194304, 8388608, 10000000}},
  };
  auto host = startHost();
  init(*host);
  const std::string configured = std::string(" ") + kHost + ":" + std::to_string(m_front->port()) + " /bk/ ";
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t from = m_front->log().size();
    expectUploaded(*host, id++, c.size, c.parts);
    if (c.parts.empty()) {
      EXPECT_EQ(1, logged(" form 200", from));
    } else {
      EXPECT_EQ(1, logged(" init 200", from));
      EXPECT_EQ(3, logged(" block ", from));
      EXPECT_EQ(1, logged(" merge 200", from));
    }
    EXPECT_EQ(static_cast<int>(m_front->log().size() - from), logged(configured, from))
        << "every request to the configured url";
  }
}

TEST_P(UpyunUploadTest, TheObjectIsNamedByMd5WhateverCryptoTypeSays) {
  std::string md5;
  const std::string path = makeFile("sha1.bin", 6000000, md5);
  auto host = startHost();
  Json::Value message;
  message["name"] = "init";
  message["config"]["CryptoType"] = "sha1";
  message["config"]["Cloud"] = Parse(R"({"name":"upyun","bucket":"bk","folder":"photos"})");
  message["config"]["Cloud"]["sk"] = StoreFront::kSecretKey;
  message["config"]["Cloud"]["url"] = GetParam().url("bk", m_front->port());
  host->send(message);
  Json::Value check;
  check["name"] = "check_file";
  check["id"] = 1;
  check["pathLoc"] = path;
  host->send(check);
  const std::vector<Json::Value> events = host->readUntil("md5_complete");
  ASSERT_FALSE(events.empty());
  ASSERT_EQ("md5_complete", events.back()["name"].asString());
  EXPECT_EQ(md5, events.back()["md5"].asString());
  post(*host, 1, path, md5);
  ASSERT_EQ("post_complete", collect(*host).last);
  expectStored(key(md5), path);
}

// The page may send the MD5 in capitals: the merge holds the file to the
// init's "file_hash" as lower-case hex. The object is named by the page's
// text.
TEST_P(UpyunUploadTest, AnUpperCaseMd5IsStoredInOneFormUploadOrInBlocks) {
  struct Case {
    const char* name;
    int64_t size;
    const char* request;  // the log text of the request that stores the object
  };
  const Case cases[] = {
      {"one form upload", 1000, " form 200"},
      {"blocks", 6000000, " merge 200"},
  };
  auto host = startHost();
  init(*host);
  int id = 70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string md5;
    const std::string path = makeFile("upper" + std::to_string(id) + ".bin", c.size, md5, id);
    const std::string upper = boost::algorithm::to_upper_copy(md5, std::locale::classic());
    ASSERT_NE(md5, upper);
    const size_t from = m_front->log().size();
    post(*host, id++, path, upper);
    ASSERT_EQ("post_complete", collect(*host).last);
    EXPECT_EQ(1, logged(c.request, from));
    expectStored(key(upper), path);
    EXPECT_FALSE(std::filesystem::exists(path + ".cloud.cfg"));
  }
}

TEST_P(UpyunUploadTest, StoppedWhileBlock3IsSentResumesAfterBlock2) {
  std::string md5;
  const std::string path = makeFile("stop.bin", 10000000, md5);
  Json::Value saved;
  stopWhileBlock3IsSent(path, md5, 5, kStallBlock3, kStalled, saved);
  EXPECT_EQ(2, saved["blockCur"].asInt());

  const size_t from = m_front->log().size();
  const Outcome out = resumeUpload(path, md5, 6, 2 * kBlock);
  ASSERT_EQ("post_complete", out.last);
  EXPECT_EQ(std::vector<int64_t>{10000000}, Parts(out));
  EXPECT_EQ(0, logged(" block 0 ", from) + logged(" block 1 ", from)) << "blocks 1 and 2 are not sent again";
  EXPECT_EQ(1, logged(" block 2 200", from));
  expectStored(key(md5), path);
  EXPECT_FALSE(std::filesystem::exists(path + ".cloud.cfg"));
}

TEST_P(UpyunUploadTest, KilledWhileBlock3IsHalfSentResumesInANewProgram) {
  std::string md5;
  const std::string path = makeFile("killed.bin", 10000000, md5);
  uploadUntilBlock3Stalls(path, md5, 1, kStallBlock3, kStalled)->kill();  // SIGKILL
  const size_t from = m_front->log().size();
  ASSERT_EQ("post_complete", resumeUpload(path, md5, 2, 2 * kBlock).last);
  EXPECT_EQ(0, logged(" block 0 ", from) + logged(" block 1 ", from));
  expectStored(key(md5), path);
}

TEST_P(UpyunUploadTest, FaultsAndAWrongSecretEndInOnePostError) {
  struct Case {
    const char* name;
    const char* fault;  // "" for none
    const char* secret;
    int64_t size;
  };
  const Case cases[] = {
      {"500 on a block", R"({"match":"block 1","action":"500","times":1})", StoreFront::kSecretKey, 10000000},
      {"connection dropped in a block", R"({"match":"block 1","action":"cut","times":1})", StoreFront::kSecretKey,
       10000000},
      {"500 on the merge", R"({"match":"merge","action":"500","times":1})", StoreFront::kSecretKey, 10000000},
      {"500 on the form upload", R"({"match":"form","action":"500","times":1})", StoreFront::kSecretKey, 1000},
      {"wrong secret, form upload", "", "not-the-secret", 1000},
      {"wrong secret, blocks", "", "not-the-secret", 6000000},
  };
  int id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectOnePostError(c.fault, c.secret, c.size, id++);
  }
  EXPECT_GE(logged(" 401"), 2);
}

TEST_P(UpyunUploadTest, AMergeRefusedForGoodDropsTheResumeFileAndOtherFailuresKeepIt) {
  expectFinishFaults(
      {
          // The peer answers the merge 404 "no such upload".
          {"the service forgot the upload", R"({"match":"merge","action":"forget","times":1})", false, 3},
          {"500 on the merge", R"({"match":"merge","action":"500","times":1})", true, 0},
          // Twice: a request whose kept-alive connection dies under it is
          // sent once more on a new one.
          {"connection cut at the merge", R"({"match":"merge","action":"cut","times":2})", true, 0},
          // The service merged meanwhile: the next init opens a new upload.
          {"the merge answered after the response limit",
           R"({"match":"merge","action":"slow","delayMs":5000,"times":1})", true, 3},
      },
      " block ");
}

// The program dies while the service merges the blocks: the object is
// stored, the upload is gone, and the resume file lists every block.
TEST_P(UpyunUploadTest, KilledDuringAMergeTheServiceFinishesTheNextPostStoresTheObject) {
  std::string md5;
  const std::string path = makeFile("merged.bin", 10000000, md5);
  ASSERT_TRUE(m_front->addFaults(R"({"match":"merge","action":"slow","delayMs":8000,"times":1})"));
  {
    auto host = startHost();
    init(*host);
    post(*host, 1, path, md5);
    std::string stored;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!m_front->fetch("bk", key(md5), stored) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    host->kill();  // SIGKILL
  }
  Json::Value saved;
  ASSERT_TRUE(ReadJson(ReadFileBytes(path + ".cloud.cfg"), saved));
  ASSERT_EQ(3, saved["blockCur"].asInt());

  const size_t from = m_front->log().size();
  const Outcome out = resumeUpload(path, md5, 2, 10000000);
  ASSERT_EQ("post_complete", out.last);
  EXPECT_EQ(3, logged(" block ", from)) << "the service holds none of them now";
  expectStored(key(md5), path);
  EXPECT_FALSE(std::filesystem::exists(path + ".cloud.cfg"));
}

TEST_P(UpyunUploadTest, AResumeGoesOnAfterTheBlocksTheServiceHolds) {
  std::string md5;
  const std::string path = makeFile("held.bin", 10000000, md5);
  Json::Value saved;
  stopWhileBlock3IsSent(path, md5, 1, kStallBlock3, kStalled, saved);
  ASSERT_EQ(2, saved["blockCur"].asInt());
  // The service forgets the upload before the next init: that init opens
  // a new one, whose list says no block is held.
  ASSERT_TRUE(m_front->addFaults(R"({"match":"init","action":"forget","times":1})"));
  const size_t from = m_front->log().size();
  const Outcome out = resumeUpload(path, md5, 2, 2 * kBlock);
  ASSERT_EQ("post_complete", out.last);
  EXPECT_EQ((std::vector<int64_t>{kBlock, 2 * kBlock, 10000000}), Parts(out));
  EXPECT_EQ(1, logged(" block 0 200", from));
  EXPECT_EQ(1, logged(" block 1 200", from));
  expectStored(key(md5), path);
}

TEST_P(UpyunUploadTest, APostIntoAnotherFolderStartsAfresh) {
  expectAFolderChangeStartsAfresh(kStallBlock3, kStalled, " block ");
}

// The service names objects with one "/" before the key and none doubled;
// the form upload and the merge are held against that name.
TEST_P(UpyunUploadTest, FoldersWithStrayOrDoubledSlashesAreStoredAndReportedStored) {
  struct Case {
    const char* folder;
    int64_t size;
    const char* stored;  // the folder as the service names it
  };
  const Case cases[] = {
      {"/photos", 1000, "photos/"},      {"photos/", 1000, "photos/"},  {"a//b", 1000, "a/b/"},
      {"/photos", 6000000, "photos/"},   {"a//b", 6000000, "a/b/"},
  };
  int id = 90;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " " + std::to_string(c.size));
    std::string md5;
    const std::string path = makeFile("slash" + std::to_string(id) + ".bin", c.size, md5, id);
    auto host = startHost();
    PeerUploadSuite::init(*host, c.folder);
    post(*host, id, path, md5);
    const Outcome out = collect(*host);
    EXPECT_EQ("post_complete", out.last);
    EXPECT_EQ(0, out.count("post_error"));
    expectStored(c.stored + md5 + ".bin", path);
    ++id;
  }
}

TEST_P(UpyunUploadTest, AResumeFileNamingAnotherHostIsIgnored) {
  std::string md5;
  const std::string path = makeFile("foreign.bin", 10000000, md5);
  plantResumeFile(path, md5, 10000000, 2, Parse(R"({"etag":"","md5Loc":""})"),
                  "http://elsewhere.upyun.localhost:" + std::to_string(m_front->port()));
  ASSERT_EQ("post_complete", resumeUpload(path, md5, 7, 2 * kBlock).last);
  EXPECT_EQ(0, logged("elsewhere")) << "that host gets no request";
  EXPECT_EQ(1, logged(" block 0 200")) << "the upload starts at block 1";
  expectStored(key(md5), path);
}

TEST_P(UpyunUploadTest, TheDebugLogAndTheResumeFileHoldNoSecret) {
  std::string log;
  std::string resume;
  uploadLogged(R"({"match":"block 2","action":"500","times":1})", log, resume);
  ASSERT_NE(std::string::npos, log.find("初始化完毕")) << "the log was written";
  ASSERT_FALSE(resume.empty());
  EXPECT_GE(secrets().size(), 6u) << "the secret, a token_secret and the signatures";
  expectNoSecretIn(log);
  expectNoSecretIn(resume);
}

TEST_P(UpyunUploadTest, AFolderGoesUpFileByFile) { expectFolderUploaded({100, 10000000, 1}); }

INSTANTIATE_TEST_SUITE_P(Upyun, UpyunUploadTest, ::testing::Values(kUpyun),
                         [](const ::testing::TestParamInfo<PeerProvider>& info) { return std::string(info.param.name); });

}  // namespace

// The suite's own cases are for the S3-style providers.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PeerUploadSuite);
