// The blocks already on the server are proved against the file before a
// resumed Upyun or Qiniu upload is put together: the real Skyhaul2Nat, run
// west of UTC, against the local Upyun and Qiniu peers
// (tests/peers/upyunfront.js, qiniufront.js). A block that went up with
// other bytes than the file holds at the resume, or that a resume file of
// another file names, never becomes part of the object; every object stored
// is fetched back and compared with the file.
#include <json/value.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/JsonText.h"
#include "tests/cloud/StoreUploadTest.h"

namespace {

// What a block provider's runs look like beside its peer.
struct BlockProvider {
  PeerProvider peer;
  const char* stallBlock3;   // the peer holds block 3 half read
  const char* stalled;       // the log text of that stall
  const char* assemble;      // the log text of the request that puts the object together
  const char* digestMember;  // the member of a block's record that proves it
};

const BlockProvider kProviders[] = {
    {{"upyun", "upyunfront.js", 5242880,
      [](const std::string&, int port) { return "http://v0.upyun.localhost:" + std::to_string(port); }, {}},
     R"({"match":"block 2","action":"stall","delayMs":8000,"times":1})", "block 2 stall", " merge ", "md5Loc"},
    {{"qiniu", "qiniufront.js", 4194304,
      [](const std::string&, int port) { return "http://up.qiniu.localhost:" + std::to_string(port); }, {}},
     R"({"match":"mkblk","skip":2,"action":"stall","delayMs":8000,"times":1})", "mkblk stall", " mkfile ",
     "checksum"},
};

class BlockResumeProofTest : public StoreUploadTest {
 protected:
  // Four blocks: block 3 is not the last, before which the whole object
  // is proved anyway.
  static constexpr int64_t kSize = 3 * kBlock + 100000;

  // A peer and a request log of their own for the next case: the stall's
  // log line then marks that case's run.
  void freshPeer() {
    m_front.reset();
    std::filesystem::remove(m_dir.file("requests.log"));
    PeerUploadSuite::SetUp();
  }

  const BlockProvider& provider() const {
    for (const BlockProvider& p : kProviders)
      if (std::string(p.peer.name) == GetParam().name) return p;
    throw std::logic_error("no such block provider");
  }

  // A program uploads path as id until blocks 1 and 2 are confirmed, and is
  // stopped while block 3 is sent; the resume file it left.
  Json::Value stoppedAtBlock3(const std::string& path, const std::string& md5, int id) {
    Json::Value saved;
    stopWhileBlock3IsSent(path, md5, id, provider().stallBlock3, provider().stalled, saved);
    EXPECT_EQ(2, saved["blockCur"].asInt());
    return saved;
  }

  // A resume with the page's (right) checksum, id and id + 1: either it is
  // refused with "post_error" 0 before the object is put together, its
  // resume file dropped, and the next post stores the file afresh, or
  // (refused false) it starts afresh at once. Never an object of other
  // bytes under md5's key.
  void expectResumedRight(const std::string& path, const std::string& md5, int id, bool refused) {
    size_t from = m_front->log().size();
    Outcome out = resumeUpload(path, md5, id, 2 * kBlock);
    if (refused) {
      ASSERT_EQ("post_error", out.last) << "never an object of other bytes";
      EXPECT_EQ(0u, out.events.back()["value"].asUInt());
      EXPECT_EQ(0, logged(provider().assemble, from)) << "the object is not put together";
      EXPECT_FALSE(std::filesystem::exists(path + ".cloud.cfg")) << "dropped";
      std::string stored;
      EXPECT_FALSE(m_front->fetch("bk", key(md5), stored));
      from = m_front->log().size();
      out = resumeUpload(path, md5, id + 1, 2 * kBlock);
    }
    ASSERT_EQ("post_complete", out.last);
    EXPECT_EQ((std::vector<int64_t>{kBlock, 2 * kBlock, 3 * kBlock, kSize}), Parts(out)) << "afresh";
    expectStored(key(md5), path);
    EXPECT_FALSE(std::filesystem::exists(path + ".cloud.cfg"));
  }
};

TEST_P(BlockResumeProofTest, ABlockSentWithOtherBytesThanTheFileHoldsAtItsResumeIsNeverKept) {
  struct Case {
    const char* name;
    bool digests;  // the resume file keeps its blocks' digests
  };
  const Case cases[] = {
      {"its block digests as recorded", true},
      {"a resume file without block digests (written before they were recorded)", false},
  };
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshPeer();
    const std::string name = "changed" + std::to_string(id) + ".bin";
    std::string md5;
    const std::string path = makeFile(name, kSize, md5, id);
    const std::string bytes = ReadFileBytes(path);
    // Block 1 goes up while the file holds other bytes there; the file is
    // put back once the run was stopped.
    std::string changed = bytes;
    changed.replace(1000, 7, "changed");
    m_dir.write(name, changed);
    Json::Value saved = stoppedAtBlock3(path, md5, id);
    m_dir.write(name, bytes);
    if (!c.digests) {
      for (Json::Value& block : saved["blocks"]) block[provider().digestMember] = "";
      m_dir.write(name + ".cloud.cfg", WriteJson(saved));
    }
    expectResumedRight(path, md5, id + 1, c.digests);
    id += 3;
  }
}

TEST_P(BlockResumeProofTest, AResumeFileOfAnotherFileEditedForThisOneStoresNothingOfThatFile) {
  if (std::string(GetParam().name) == "upyun") {
    GTEST_SKIP() << "Upyun opens an upload for the file's MD5: another file's blocks are not in it";
  }
  std::string other;
  const std::string otherPath = makeFile("other.bin", kSize, other, 1);
  Json::Value copied = stoppedAtBlock3(otherPath, other, 1);

  // The copy names this file: its checksum, path, object name and key. Its
  // blocks' contexts still name the other file's blocks.
  std::string md5;
  const std::string path = makeFile("this.bin", kSize, md5, 2);
  copied["md5"] = md5;
  copied["pathLoc"] = path;
  copied["nameSvr"] = md5 + ".bin";
  copied["key"] = key(md5);
  m_dir.write("this.bin.cloud.cfg", WriteJson(copied));
  expectResumedRight(path, md5, 2, true);
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockResumeProofTest,
                         ::testing::Values(kProviders[0].peer, kProviders[1].peer),
                         [](const ::testing::TestParamInfo<PeerProvider>& info) { return std::string(info.param.name); });

}  // namespace

// The suite's own cases are for the S3-style providers.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PeerUploadSuite);
