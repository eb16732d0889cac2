// Uploads to Upyun end to end: the real Skyhaul2Nat, run west of UTC,
// uploads to the local Upyun peer (tests/peers/upyunfront.js), which checks
// every policy and signature by Upyun's public definition, every block
// against its hash and the merged file against the init's. Every stored
// object is fetched back; the peer's request log shows what went up and to
// which host.
#include <json/value.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/Digest.h"
#include "foundation/JsonText.h"
#include "tests/cloud/StoreUploadTest.h"
#include "tests/support/JsonValues.h"
#include "tests/support/TestBytes.h"

namespace {

const char kSecret[] = "upyun/test+secret";
const char kHost[] = "v0.upyun.localhost";
// The peer holds block 3 (zero-based index 2) half read.
const char kStallBlock3[] = R"({"match":"block 2","action":"stall","delayMs":8000,"times":1})";
const char kStalled[] = "block 2 stall";

class UpyunUploadTest : public StoreUploadTest {
 protected:
  void SetUp() override {
    m_peer = std::make_unique<StorePeer>("upyunfront.js", m_dir.path(),
                                         std::vector<std::string>{"--bucket", "bk", "--secret-key", kSecret});
  }

  std::string secretKey() const override { return kSecret; }
  Json::Value cloud(const std::string& secretKey) const override {
    Json::Value c;
    c["name"] = "upyun";
    c["bucket"] = "bk";
    c["ak"] = "operator";
    c["sk"] = secretKey;
    c["url"] = m_peer->url(kHost);
    c["folder"] = "photos";
    return c;
  }
};

TEST_F(UpyunUploadTest, SizesGoUpInOneFormUploadOrInBlocks) {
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
  init(*host, kSecret);
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t from = m_peer->log().size();
    expectUploaded(*host, id, c.size, c.parts);
    if (c.parts.empty()) {
      EXPECT_EQ(1, m_peer->logged({"POST ", " form 200"}, from));
    } else {
      EXPECT_EQ(1, m_peer->logged({" init 200"}, from));
      EXPECT_EQ(3, m_peer->logged({" block ", " 200"}, from));
      EXPECT_EQ(1, m_peer->logged({" merge 200"}, from));
    }
    EXPECT_EQ(static_cast<int>(m_peer->log().size() - from),
              m_peer->logged({std::string(" ") + kHost + ":" + std::to_string(m_peer->port()) + " /bk/ "}, from))
        << "every request to the configured url";
    ++id;
  }
}

TEST_F(UpyunUploadTest, TheObjectIsNamedByMd5WhateverCryptoTypeSays) {
  std::string md5;
  const std::string path = makeFile("sha1.bin", 6000000, md5);
  auto host = startHost();
  Json::Value config;
  config["CryptoType"] = "sha1";
  init(*host, kSecret, config);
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

TEST_F(UpyunUploadTest, StoppedWhileBlock3IsSentResumesAfterBlock2) {
  std::string md5;
  const std::string path = makeFile("stop.bin", 10000000, md5);
  {
    auto host = uploadUntilBlock3Stalls(path, md5, 5, kStallBlock3, kStalled, kSecret);
    stop(*host, 5);
    const UploadEvents after = collect(*host, nullptr, std::chrono::seconds(3));
    EXPECT_EQ("", after.last) << "a stop ends the upload quietly";
    EXPECT_EQ(0, after.count("post_part"));
  }
  Json::Value saved;
  ASSERT_TRUE(ReadJson(ReadFileBytes(path + ".cloud.cfg"), saved));
  EXPECT_EQ(2, saved["blockCur"].asInt());

  const size_t from = m_peer->log().size();
  const UploadEvents out = resumeUpload(path, md5, 6, 2 * kBlock);
  ASSERT_EQ("post_complete", out.last);
  EXPECT_EQ(std::vector<int64_t>{10000000}, out.parts());
  EXPECT_EQ(0, m_peer->logged({" block 0 "}, from));
  EXPECT_EQ(0, m_peer->logged({" block 1 "}, from));
  EXPECT_EQ(1, m_peer->logged({" block 2 200"}, from));
  expectStored(key(md5), path);
  EXPECT_FALSE(std::filesystem::exists(path + ".cloud.cfg"));
}

TEST_F(UpyunUploadTest, KilledWhileBlock3IsHalfSentResumesInANewProgram) {
  std::string md5;
  const std::string path = makeFile("killed.bin", 10000000, md5);
  {
    auto host = uploadUntilBlock3Stalls(path, md5, 1, kStallBlock3, kStalled, kSecret);
    host->kill();  // SIGKILL while block 3 is half sent
  }
  const size_t from = m_peer->log().size();
  ASSERT_EQ("post_complete", resumeUpload(path, md5, 2, 2 * kBlock).last);
  EXPECT_EQ(0, m_peer->logged({" block 0 "}, from) + m_peer->logged({" block 1 "}, from));
  expectStored(key(md5), path);
}

TEST_F(UpyunUploadTest, FaultsAndAWrongSecretEndInOnePostError) {
  struct Case {
    const char* name;
    const char* fault;  // "" for none
    const char* secret;
    int64_t size;
  };
  const Case cases[] = {
      {"500 on a block", R"({"match":"block 1","action":"500","times":1})", kSecret, 10000000},
      {"connection dropped in a block", R"({"match":"block 1","action":"cut","times":1})", kSecret, 10000000},
      {"500 on the merge", R"({"match":"merge","action":"500","times":1})", kSecret, 10000000},
      {"500 on the form upload", R"({"match":"form","action":"500","times":1})", kSecret, 1000},
      {"wrong secret, form upload", "", "not-the-secret", 1000},
      {"wrong secret, blocks", "", "not-the-secret", 6000000},
  };
  int id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectOnePostError(c.fault, c.secret, c.size, id++);
  }
  EXPECT_GE(m_peer->logged({" 401"}), 2);
}

TEST_F(UpyunUploadTest, AResumeFileNamingAnotherHostIsIgnored) {
  std::string md5;
  const std::string path = makeFile("foreign.bin", 10000000, md5);
  const std::string other = m_peer->url("elsewhere.upyun.localhost");
  plantResumeFile(path, md5, 10000000, 2, Parse(R"({"etag":"","md5Loc":""})"), other);
  const UploadEvents out = resumeUpload(path, md5, 7, 2 * kBlock);
  ASSERT_EQ("post_complete", out.last);
  EXPECT_EQ(0, m_peer->logged({"elsewhere"})) << "that host gets no request";
  EXPECT_EQ(1, m_peer->logged({" block 0 200"})) << "the upload starts at block 1";
  expectStored(key(md5), path);
}

TEST_F(UpyunUploadTest, TheDebugLogAndTheResumeFileHoldNoSecret) {
  std::string log;
  std::string resume;
  uploadWithDebugLog(R"({"match":"block 2","action":"500","times":1})", "upyun.log", log, resume);
  ASSERT_NE(std::string::npos, log.find("初始化完毕")) << "the log was written";
  ASSERT_FALSE(resume.empty());
  EXPECT_GE(m_peer->secrets().size(), 6u) << "the secret, a token_secret and the signatures";
  expectNoSecretIn(log);
  expectNoSecretIn(resume);
}

TEST_F(UpyunUploadTest, AFolderGoesUpFileByFile) {
  auto host = startHost();
  init(*host, kSecret);
  const std::vector<LocalFile> files = postFolder(*host, 60, {100, 10000000, 1});
  int done = 0;
  EXPECT_TRUE(folderCompletes(*host, done));
  EXPECT_EQ(3, done);
  for (const LocalFile& f : files) expectStored(key(f.md5, ".dat"), f.path);
}

}  // namespace
