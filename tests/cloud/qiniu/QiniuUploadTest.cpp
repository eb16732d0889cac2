// Uploads to Qiniu end to end: the real Skyhaul2Nat, run west of UTC,
// uploads to the local Qiniu peer (tests/peers/qiniufront.js), which checks
// every upload token with the qiniu SDK's own functions, the form upload's
// CRC-32 and, at mkfile, the blocks' contexts and sizes. Each block reply
// names another host of the peer, which the rest of the upload follows.
// Every stored object is fetched back; the peer's request log shows what
// went up and to which host.
#include <json/value.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/JsonText.h"
#include "tests/cloud/StoreUploadTest.h"
#include "tests/support/JsonValues.h"

namespace {

const char kHost[] = "up.qiniu.localhost";
const char kNextHost[] = "up-next.qiniu.localhost";  // the peer's block replies name it
// The peer holds block 3 half read.
const char kStallBlock3[] = R"({"match":"mkblk","skip":2,"action":"stall","delayMs":8000,"times":1})";
const char kStalled[] = "mkblk stall";

const PeerProvider kQiniu = {
    "qiniu", "qiniufront.js", 4194304,
    [](const std::string&, int port) { return std::string("http://") + kHost + ":" + std::to_string(port); }, {}};

class QiniuUploadTest : public StoreUploadTest {
 protected:
  // " HOST:PORT /" as the log writes the host and the path's start.
  std::string at(const char* host) const { return std::string(" ") + host + ":" + std::to_string(m_front->port()) + " /"; }
};

TEST_P(QiniuUploadTest, SizesGoUpInOneFormUploadOrInBlocks) {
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
  init(*host);
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t from = m_front->log().size();
    expectUploaded(*host, id++, c.size, c.parts);
    if (c.parts.empty()) {
      EXPECT_EQ(1, logged(at(kHost) + " form 200", from));
    } else {
      // The first block goes to the configured url, the rest where the
      // service's replies sent them.
      EXPECT_EQ(1, logged(at(kHost) + "mkblk/4194304 mkblk 200", from));
      EXPECT_EQ(1, logged(at(kNextHost) + "mkblk/4194304 mkblk 200", from));
      EXPECT_EQ(1, logged(at(kNextHost) + "mkblk/1611392 mkblk 200", from));
      EXPECT_EQ(1, logged(at(kNextHost) + "mkfile/10000000/key/", from));
    }
  }
}

TEST_P(QiniuUploadTest, StoppedWhileBlock3IsSentResumesAfterBlock2) {
  std::string md5;
  const std::string path = makeFile("stop.bin", 10000000, md5);
  Json::Value saved;
  stopWhileBlock3IsSent(path, md5, 5, kStallBlock3, kStalled, saved);
  EXPECT_EQ(2, saved["blockCur"].asInt());
  EXPECT_EQ(GetParam().url("bk", m_front->port()), saved["hostPre"].asString()) << "where the next run starts";
  // The peer answers a block's SHA-1 in URL-safe Base64, as the service
  // does. These bytes' two blocks hold "_" there ("/" in the standard
  // alphabet): only a proof by the digest, not by its text, resumes them.
  ASSERT_EQ(2u, saved["blocks"].size());
  for (const Json::Value& block : saved["blocks"]) {
    const std::string checksum = block["checksum"].asString();
    EXPECT_NE(std::string::npos, checksum.find_first_of("-_")) << checksum;
    EXPECT_EQ(28u, checksum.size()) << checksum << " kept as the service wrote it";
  }

  const size_t from = m_front->log().size();
  const Outcome out = resumeUpload(path, md5, 6, 2 * kBlock);
  ASSERT_EQ("post_complete", out.last);
  EXPECT_EQ(std::vector<int64_t>{10000000}, Parts(out));
  EXPECT_EQ(1, logged(" mkblk ", from)) << "blocks 1 and 2 are not sent again";
  EXPECT_EQ(1, logged(at(kHost) + "mkblk/1611392 mkblk 200", from));
  expectStored(key(md5), path);
  EXPECT_FALSE(std::filesystem::exists(path + ".cloud.cfg"));
}

TEST_P(QiniuUploadTest, KilledWhileBlock3IsHalfSentResumesInANewProgram) {
  std::string md5;
  const std::string path = makeFile("killed.bin", 10000000, md5);
  uploadUntilBlock3Stalls(path, md5, 1, kStallBlock3, kStalled)->kill();  // SIGKILL
  const size_t from = m_front->log().size();
  ASSERT_EQ("post_complete", resumeUpload(path, md5, 2, 2 * kBlock).last);
  EXPECT_EQ(1, logged(" mkblk ", from));
  expectStored(key(md5), path);
}

TEST_P(QiniuUploadTest, FaultsAndAWrongSecretEndInOnePostError) {
  struct Case {
    const char* name;
    const char* fault;  // "" for none
    const char* secret;
    int64_t size;
  };
  const Case cases[] = {
      {"500 on a block", R"({"match":"mkblk","skip":1,"action":"500","times":1})", StoreFront::kSecretKey, 10000000},
      {"connection dropped in a block", R"({"match":"mkblk","skip":1,"action":"cut","times":1})",
       StoreFront::kSecretKey, 10000000},
      {"500 on mkfile", R"({"match":"mkfile","action":"500","times":1})", StoreFront::kSecretKey, 10000000},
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

TEST_P(QiniuUploadTest, AFileCreationRefusedForGoodDropsTheResumeFileAndOtherFailuresKeepIt) {
  expectFinishFaults(
      {
          // The peer answers mkfile 400 "unknown ctx".
          {"the service forgot the contexts", R"({"match":"mkfile","action":"forget","times":1})", false, 3},
          {"500 on mkfile", R"({"match":"mkfile","action":"500","times":1})", true, 0},
          // Twice: a request whose kept-alive connection dies under it is
          // sent once more on a new one.
          {"connection cut at mkfile", R"({"match":"mkfile","action":"cut","times":2})", true, 0},
          {"mkfile answered after the response limit", R"({"match":"mkfile","action":"slow","delayMs":5000,"times":1})",
           true, 0},
      },
      " mkblk ");
}

TEST_P(QiniuUploadTest, APostIntoAnotherFolderStartsAfresh) {
  expectAFolderChangeStartsAfresh(kStallBlock3, kStalled, " mkblk ");
}

TEST_P(QiniuUploadTest, AResumeFileNamingAnotherHostIsIgnored) {
  std::string md5;
  const std::string path = makeFile("foreign.bin", 10000000, md5);
  plantResumeFile(path, md5, 10000000, 2, Parse(R"({"checksum":"","ctx":"planted"})"),
                  "http://elsewhere.qiniu.localhost:" + std::to_string(m_front->port()));
  ASSERT_EQ("post_complete", resumeUpload(path, md5, 7, 2 * kBlock).last);
  EXPECT_EQ(0, logged("elsewhere")) << "that host gets no request";
  EXPECT_EQ(3, logged(" mkblk 200")) << "the upload starts at block 1";
  EXPECT_EQ(1, logged(at(kHost) + "mkblk/4194304 mkblk 200"));
  expectStored(key(md5), path);
}

TEST_P(QiniuUploadTest, TheDebugLogAndTheResumeFileHoldNoSecret) {
  std::string log;
  std::string resume;
  uploadLogged(R"({"match":"mkblk","skip":2,"action":"500","times":1})", log, resume);
  ASSERT_NE(std::string::npos, log.find("json信息")) << "the log was written";
  ASSERT_FALSE(resume.empty());
  EXPECT_GE(secrets().size(), 2u) << "the secret and the tokens (alike within a second)";
  expectNoSecretIn(log);
  expectNoSecretIn(resume);
  EXPECT_EQ(std::string::npos, log.find(std::string(StoreFront::kAccessKey) + ":")) << "no token, whole or in part";
}

TEST_P(QiniuUploadTest, AFolderGoesUpFileByFile) { expectFolderUploaded({4194305, 300, 1}); }

INSTANTIATE_TEST_SUITE_P(Qiniu, QiniuUploadTest, ::testing::Values(kQiniu),
                         [](const ::testing::TestParamInfo<PeerProvider>& info) { return std::string(info.param.name); });

}  // namespace

// The suite's own cases are for the S3-style providers.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PeerUploadSuite);
