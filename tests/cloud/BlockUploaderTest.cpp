// The block uploaders' resume file: what the writer puts in it after each
// block, and which files the reader takes (every member matching this
// upload) or ignores whole. A stub uploader acknowledges blocks without a
// service; the providers' own records are tested with their uploaders.
#include <gtest/gtest.h>

#include <json/value.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Digest.h"
#include "foundation/JsonText.h"
#include "foundation/StringUtil.h"
#include "src/cloud/BlockUploader.h"
#include "src/cloud/ResRequest.h"
#include "tests/cloud/UploadRecord.h"
#include "tests/support/JsonValues.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBytes.h"

namespace {

// The uploader's own block size, so every size below follows it whatever it is set to.
constexpr int64_t kBlock = cloud::BlockUploader::kBlockSize;
// With blocks of kBlock bytes this is two full blocks and one of kBlock - 5 bytes, so blockCount
// is 3 and a run failing at block 2 has sent 2 * kBlock bytes.
constexpr int64_t kSize = 3 * kBlock - 5;  // three blocks, the last short

// Acknowledges every block it is handed, up to failAt; its record of a
// block is {"tag": "t<number>"}.
class StubBlockUploader : public cloud::BlockUploader {
 public:
  // Every index handed to uploadPart, in order, including the one it refuses; the tests compare
  // this list.
  std::vector<int> sent;
  // Index of the block to refuse; -1 refuses none. The refused block is never acknowledged, so the
  // resume file stops before it.
  int failAt = -1;

 protected:
  bool initiate() override { return true; }
  bool uploadPart(const cloud::PartData& part) override {
    sent.push_back(part.index);
    if (part.index == failAt) return false;
    // Only acknowledged blocks reach onPartDone, which is what makes the writer add them to the
    // resume file.
    onPartDone(part);
    return true;
  }
  // Its records hold no digest: the proof of restored blocks is the
  // providers' (their own tests).
  bool recordedPartMatches(const cloud::Part&, const char*, int) override { return true; }
  bool complete() override {
    // A completed upload removes its resume file, so a later run has nothing to resume.
    deleteResume();
    return true;
  }
  Json::Value blockRecord(const cloud::Part& block) const override {
    Json::Value record(Json::objectValue);
    record["tag"] = "t" + std::to_string(block.index);
    return record;
  }
  // A record without a string tag cannot be restored; returning null makes the reader drop the
  // whole file (the case with {"index":1} below).
  std::shared_ptr<cloud::Part> restoreBlock(const Json::Value& record) const override {
    if (!record["tag"].isString()) return nullptr;
    return std::make_shared<cloud::Part>();
  }
};

class BlockResumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_bytes = TestBytes(static_cast<size_t>(kSize));
    m_path = m_dir.write("blocks.bin", m_bytes);
  }

  // The secret key is given a text found nowhere else, so a search of the resume file for it shows
  // whether it was written.
  std::shared_ptr<cloud::ResRequest> record() {
    auto r = UploadRecord("stub", "http://up.stub.localhost:9000", m_path, m_bytes);
    r->m_region = "z0";
    r->m_sk = "secret/key+1";
    return r;
  }

  // One run; the blocks it sent and whether it completed.
  std::vector<int> run(bool resume, int failAt = -1, bool* completed = nullptr) {
    StubBlockUploader uploader;
    uploader.m_request = record();
    uploader.m_stop = MakeStopFlag();
    uploader.failAt = failAt;
    bool done = false;
    // done turns true only if the run emits m_sigComplete; a failed run leaves it false.
    uploader.m_sigComplete.connect([&] { done = true; });
    // sent and done are read as soon as post returns, so these tests need post to run the upload
    // to its end before it returns.
    uploader.post(resume);
    if (completed) *completed = done;
    return uploader.sent;
  }

  // The resume file sits beside the uploaded file, at its path with ".cloud.cfg" added.
  std::string resumeText() const { return ReadFileBytes(m_path + ".cloud.cfg"); }
  void writeResume(const std::string& text) const {
    // trunc, so each written text replaces the whole file rather than leaving the tail of a longer
    // one.
    std::ofstream(m_path + ".cloud.cfg", std::ios::binary | std::ios::trunc) << text;
  }

  TempDir m_dir;
  std::string m_path;
  std::string m_bytes;
};

TEST_F(BlockResumeTest, AfterTwoBlocksTheFileHoldsThemAndNoSecret) {
  // A fresh run sends blocks 0, 1 and 2 and fails at 2, leaving a file that covers the first two
  // blocks.
  EXPECT_EQ((std::vector<int>{0, 1, 2}), run(false, 2));
  const std::string text = resumeText();
  Json::Value saved;
  ASSERT_TRUE(ReadJson(text, saved));
  EXPECT_EQ(3, saved["blockCount"].asInt());
  EXPECT_EQ(2, saved["blockCur"].asInt());
  // The writer adds an index member to each provider record; only the two acknowledged blocks
  // appear.
  EXPECT_EQ(WriteJson(Parse(R"([{"index":0,"tag":"t1"},{"index":1,"tag":"t2"}])")), WriteJson(saved["blocks"]));
  // lenSvr and fileLenSvr count acknowledged bytes, 2 * kBlock, while fileLenLoc keeps the local
  // size kSize.
  EXPECT_EQ(2 * kBlock, saved["lenSvr"].asInt64());
  EXPECT_EQ(2 * kBlock, saved["fileLenSvr"].asInt64());
  EXPECT_EQ(kSize, saved["fileLenLoc"].asInt64());
  EXPECT_EQ("http://up.stub.localhost:9000", saved["hostPre"].asString());
  EXPECT_EQ("http://up.stub.localhost:9000", saved["url"].asString());
  EXPECT_EQ(Md5Hex(m_bytes), saved["md5"].asString());
  EXPECT_EQ("bk", saved["bucket"].asString());
  EXPECT_EQ("", saved["tokenTime"].asString());
  EXPECT_EQ(Md5Hex(m_bytes) + ".bin", saved["nameSvr"].asString());
  EXPECT_EQ(Md5Hex(m_bytes) + ".bin", saved["key"].asString()) << "the object key, folder and all";
  EXPECT_EQ(std::string::npos, text.find("secret/key+1"));
  EXPECT_EQ('\n', text.back());
}

TEST_F(BlockResumeTest, AResumedRunSendsTheRestAndRemovesTheFile) {
  // Leaves a file at blockCur 2 for the resumed run to read.
  run(false, 2);
  bool completed = false;
  // Only block 2 is left; once it is acknowledged, complete() deletes the file.
  EXPECT_EQ(std::vector<int>{2}, run(true, -1, &completed));
  EXPECT_TRUE(completed);
  EXPECT_FALSE(std::filesystem::exists(m_path + ".cloud.cfg"));
}

TEST_F(BlockResumeTest, AFileWithEveryBlockGoesStraightToTheLastRequest) {
  run(false, 2);
  Json::Value saved;
  ASSERT_TRUE(ReadJson(resumeText(), saved));
  // Edited as if block 2 had been acknowledged too: blockCur, lenSvr and the block list must
  // agree, or the file is ignored.
  saved["blockCur"] = 3;
  saved["lenSvr"] = static_cast<Json::Int64>(kSize);
  saved["blocks"].append(Parse(R"({"index":2,"tag":"t3"})"));
  writeResume(WriteJson(saved));
  bool completed = false;
  // Nothing is left to send, so the run goes straight to complete() and still signals completion.
  EXPECT_TRUE(run(true, -1, &completed).empty());
  EXPECT_TRUE(completed);
}

TEST_F(BlockResumeTest, RunsWithoutResumeOrWithAForeignFileStartAfresh) {
  run(false, 2);
  Json::Value good;
  ASSERT_TRUE(ReadJson(resumeText(), good));
  struct Case {
    const char* name;
    std::function<std::string(Json::Value)> text;  // from the file the failed run left
    bool resume;
  };
  // Builds a case that writes the good file with one member replaced.
  auto with = [](const char* member, Json::Value value) {
    return [member, value](Json::Value v) {
      v[member] = value;
      return WriteJson(v);
    };
  };
  // Every case must be ignored whole: the first because resume is off, the rest because one member
  // no longer matches this upload, or the text is malformed or too large.
  const Case cases[] = {
      {"resume off", [](Json::Value v) { return WriteJson(v); }, false},
      {"another md5", with("md5", "0123456789abcdef0123456789abcdef"), true},
      {"another bucket", with("bucket", "other"), true},
      {"another object key (folder)", with("key", "photos/" + Md5Hex(m_bytes) + ".bin"), true},
      {"no object key (written before it was recorded)",
       [](Json::Value v) {
         v.removeMember("key");
         return WriteJson(v);
       },
       true},
      {"hostPre names another host", with("hostPre", "http://elsewhere.localhost:9000"), true},
      {"url names another host", with("url", "http://elsewhere.localhost:9000"), true},
      {"another local size", with("fileLenLoc", static_cast<Json::Int64>(kSize + 1)), true},
      {"another block count", with("blockCount", 4), true},
      {"blockCur as text", with("blockCur", "2"), true},
      {"blockCur beyond the count", with("blockCur", 4), true},
      {"lenSvr not that of blockCur", with("lenSvr", static_cast<Json::Int64>(kBlock)), true},
      {"fewer blocks than blockCur", with("blocks", Parse(R"([{"index":0,"tag":"t1"}])")), true},
      {"blocks out of order", with("blocks", Parse(R"([{"index":1,"tag":"t2"},{"index":0,"tag":"t1"}])")), true},
      {"a block the provider cannot restore", with("blocks", Parse(R"([{"index":0,"tag":"t1"},{"index":1}])")), true},
      {"not JSON", [](Json::Value) { return std::string("{\"blockCur\":2"); }, true},
      {"larger than any real one", [](Json::Value v) { return WriteJson(v) + std::string(9 * 1048576, ' '); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeResume(c.text(good));
    // An ignored file means a fresh run: all three blocks again, failing at block 2 as the first
    // run did.
    EXPECT_EQ((std::vector<int>{0, 1, 2}), run(c.resume, 2));
    Json::Value after;
    // Whatever text the case wrote, the fresh run leaves a file that parses and stands at blockCur
    // 2.
    ASSERT_TRUE(ReadJson(resumeText(), after)) << "rewritten by the fresh run";
    EXPECT_EQ(2, after["blockCur"].asInt());
  }
}

TEST_F(BlockResumeTest, TextAfterANulByteIsNotRead) {
  run(false, 2);
  // Reading stops at the NUL byte, so the JSON before it still counts and the run resumes at block
  // 2.
  writeResume(resumeText() + std::string(1, '\0') + "garbage");
  EXPECT_EQ(std::vector<int>{2}, run(true));
}

}  // namespace
