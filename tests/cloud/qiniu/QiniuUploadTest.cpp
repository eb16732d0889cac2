// Uploads to Qiniu end to end: the real Skyhaul2Nat, run west of UTC,
// uploads to the local Qiniu peer (tests/peers/qiniufront.js), which checks
// every upload token with the qiniu SDK's own functions, the form upload's
// CRC-32 and, at mkfile, the blocks' contexts and sizes. Each block reply
// names another host of the peer, which the rest of the upload follows.
// Every stored object is fetched back; the peer's request log shows what
// went up and to which host.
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

const char kAccessKey[] = "AKSKYHAULTEST";
const char kSecret[] = "qiniu/test+secret";
const char kHost[] = "up.qiniu.localhost";
const char kNextHost[] = "up-next.qiniu.localhost";
// The peer holds block 3 (zero-based index 2) half read.
const char kStallBlock3[] = R"({"match":"mkblk","skip":2,"action":"stall","delayMs":8000,"times":1})";
const char kStalled[] = "mkblk stall";

class QiniuUploadTest : public StoreUploadTest {
 protected:
  void SetUp() override {
    m_peer = std::make_unique<StorePeer>(
        "qiniufront.js", m_dir.path(),
        std::vector<std::string>{"--bucket", "bk", "--access-key", kAccessKey, "--secret-key", kSecret,
                                 "--next-host", kNextHost});
  }

  std::string secretKey() const override { return kSecret; }
  Json::Value cloud(const std::string& secretKey) const override {
    Json::Value c;
    c["name"] = "qiniu";
    c["bucket"] = "bk";
    c["ak"] = kAccessKey;
    c["sk"] = secretKey;
    c["url"] = m_peer->url(kHost);
    c["folder"] = "photos";
    return c;
  }

  std::string at(const char* host) const { return std::string(" ") + host + ":" + std::to_string(m_peer->port()) + " "; }
};

TEST_F(QiniuUploadTest, SizesGoUpInOneFormUploadOrInBlocks) {
  struct Case {
    const char* name;
    int64_t size;
    std::vector<int64_t> parts;  // empty: one form upload
  };
  const Case cases[] = {
      {"one byte", 1, {}},
      {"exactly the threshold", 4194304, {}},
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
      EXPECT_EQ(1, m_peer->logged({at(kHost), " / form 200"}, from));
    } else {
      // The first block goes to the configured url, the rest where the
      // service's replies sent them.
      EXPECT_EQ(1, m_peer->logged({at(kHost), "/mkblk/4194304 mkblk 200"}, from));
      EXPECT_EQ(1, m_peer->logged({at(kNextHost), "/mkblk/4194304 mkblk 200"}, from));
      EXPECT_EQ(1, m_peer->logged({at(kNextHost), "/mkblk/1611392 mkblk 200"}, from));
      EXPECT_EQ(1, m_peer->logged({at(kNextHost), "/mkfile/10000000/key/", "mkfile 200"}, from));
    }
    ++id;
  }
}

TEST_F(QiniuUploadTest, StoppedWhileBlock3IsSentResumesAfterBlock2) {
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
  EXPECT_EQ(m_peer->url(kHost), saved["hostPre"].asString()) << "where the next run starts";

  const size_t from = m_peer->log().size();
  const UploadEvents out = resumeUpload(path, md5, 6, 2 * kBlock);
  ASSERT_EQ("post_complete", out.last);
  EXPECT_EQ(std::vector<int64_t>{10000000}, out.parts());
  EXPECT_EQ(1, m_peer->logged({" mkblk "}, from)) << "blocks 1 and 2 are not sent again";
  EXPECT_EQ(1, m_peer->logged({at(kHost), "/mkblk/1611392 mkblk 200"}, from));
  expectStored(key(md5), path);
  EXPECT_FALSE(std::filesystem::exists(path + ".cloud.cfg"));
}

TEST_F(QiniuUploadTest, KilledWhileBlock3IsHalfSentResumesInANewProgram) {
  std::string md5;
  const std::string path = makeFile("killed.bin", 10000000, md5);
  {
    auto host = uploadUntilBlock3Stalls(path, md5, 1, kStallBlock3, kStalled, kSecret);
    host->kill();  // SIGKILL while block 3 is half sent
  }
  const size_t from = m_peer->log().size();
  ASSERT_EQ("post_complete", resumeUpload(path, md5, 2, 2 * kBlock).last);
  EXPECT_EQ(1, m_peer->logged({" mkblk "}, from));
  expectStored(key(md5), path);
}

TEST_F(QiniuUploadTest, FaultsAndAWrongSecretEndInOnePostError) {
  struct Case {
    const char* name;
    const char* fault;  // "" for none
    const char* secret;
    int64_t size;
  };
  const Case cases[] = {
      {"500 on a block", R"({"match":"mkblk","skip":1,"action":"500","times":1})", kSecret, 10000000},
      {"connection dropped in a block", R"({"match":"mkblk","skip":1,"action":"cut","times":1})", kSecret, 10000000},
      {"500 on mkfile", R"({"match":"mkfile","action":"500","times":1})", kSecret, 10000000},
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

TEST_F(QiniuUploadTest, AResumeFileNamingAnotherHostIsIgnored) {
  std::string md5;
  const std::string path = makeFile("foreign.bin", 10000000, md5);
  const std::string other = m_peer->url("elsewhere.qiniu.localhost");
  plantResumeFile(path, md5, 10000000, 2, Parse(R"({"checksum":"","ctx":"planted"})"), other);
  const UploadEvents out = resumeUpload(path, md5, 7, 2 * kBlock);
  ASSERT_EQ("post_complete", out.last);
  EXPECT_EQ(0, m_peer->logged({"elsewhere"})) << "that host gets no request";
  EXPECT_EQ(3, m_peer->logged({" mkblk 200"})) << "the upload starts at block 1";
  EXPECT_EQ(1, m_peer->logged({at(kHost), "/mkblk/4194304 mkblk 200"}));
  expectStored(key(md5), path);
}

TEST_F(QiniuUploadTest, TheDebugLogAndTheResumeFileHoldNoSecret) {
  std::string log;
  std::string resume;
  uploadWithDebugLog(R"({"match":"mkblk","skip":2,"action":"500","times":1})", "qiniu.log", log, resume);
  ASSERT_NE(std::string::npos, log.find("json信息")) << "the log was written";
  ASSERT_FALSE(resume.empty());
  EXPECT_GE(m_peer->secrets().size(), 2u) << "the secret and the tokens (alike within a second)";
  expectNoSecretIn(log);
  expectNoSecretIn(resume);
  EXPECT_EQ(std::string::npos, log.find(std::string(kAccessKey) + ":")) << "no token, whole or in part";
}

TEST_F(QiniuUploadTest, AFolderGoesUpFileByFile) {
  auto host = startHost();
  init(*host, kSecret);
  const std::vector<LocalFile> files = postFolder(*host, 60, {4194305, 300, 1});
  int done = 0;
  EXPECT_TRUE(folderCompletes(*host, done));
  EXPECT_EQ(3, done);
  for (const LocalFile& f : files) expectStored(key(f.md5, ".dat"), f.path);
}

}  // namespace
