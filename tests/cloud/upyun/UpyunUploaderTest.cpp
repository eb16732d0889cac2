// The Upyun uploaders against a scripted service (no network): the form
// upload and the init, block and merge requests byte for byte, their
// signatures, and the outcome of every kind of answer, failure and stop,
// with the resume file they leave.
#include <gtest/gtest.h>

#include <json/value.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Digest.h"
#include "foundation/JsonText.h"
#include "foundation/StringUtil.h"
#include "src/cloud/upyun/UpyunMultipartUploader.h"
#include "src/cloud/upyun/UpyunObjUploader.h"
#include "tests/cloud/FormFields.h"
#include "tests/cloud/UploaderFixture.h"
#include "tests/support/JsonValues.h"

namespace {

// Block size of the multipart uploader: a 10000000-byte file splits into 4194304 + 4194304 +
// 1611392 bytes, so three blocks and lenSvr steps of 4194304, 8388608 and 10000000.
constexpr int kBlock = 4194304;
const char kSecret[] = "secret/key";  // the fixture's record
// Must equal the token_secret that the scripted init answers hand out, since block and merge
// signatures are checked against it and the resume file is searched for it.
const char kTokenSecret[] = "ts/1+";
const char kUrl[] = "http://v0.upyun.localhost:9000";

// Which of the four requests a sent body is, told apart by the keys of its decoded policy.
enum class Step { Form, Init, Block, Merge };

// A request as the service reads it.
struct Seen {
  Step step = Step::Form;
  std::string policy;
  std::string signature;
  Json::Value fields;  // the policy's JSON
  // Filled only for multipart bodies; the url-encoded init and merge requests leave it empty.
  std::vector<FormPart> parts;
};

// Takes policy and signature from url-encoded values or from multipart parts by Content-Type, then
// Base64-decodes the policy as JSON. Block policies also carry save_token, so block_index must be
// tested before save_token or every block would read as a merge; a policy with none of the three
// keys is the form upload.
Seen Read(const SentRequest& r) {
  Seen s;
  if (r.header("Content-Type") == "application/x-www-form-urlencoded") {
    auto values = UrlFormValues(r.body);
    s.policy = values["policy"];
    s.signature = values["signature"];
  } else {
    s.parts = FormParts(r.body);
    for (const FormPart& p : s.parts) {
      if (p.name == "policy") s.policy = p.value;
      if (p.name == "signature") s.signature = p.value;
    }
  }
  ReadJson(Base64Bytes(s.policy), s.fields);
  if (s.fields.isMember("file_blocks")) s.step = Step::Init;
  else if (s.fields.isMember("block_index")) s.step = Step::Block;
  else if (s.fields.isMember("save_token")) s.step = Step::Merge;
  return s;
}

ScriptedAnswer Json200(const std::string& json) {
  ScriptedAnswer a;
  a.body = json;
  return a;
}

// The service storing what it is sent under key.
ScriptedAnswer Accept(const SentRequest& r, const std::string& key) {
  switch (Read(r).step) {
    case Step::Form: return Json200(R"({"code":200,"message":"ok","url":"/)" + key + R"("})");
    case Step::Init: return Json200(R"({"save_token":"st-1","token_secret":"ts/1+","status":[0,0,0]})");
    case Step::Block: return Json200(R"({"save_token":"st-1","status":[1,0,0]})");
    case Step::Merge: return Json200(R"({"path":"/)" + key + R"(","size":1})");
  }
  // Reached only if step holds a value outside the four enumerators.
  return ScriptedAnswer();
}

// lenSvr at each part-complete of uploader's runs.
std::shared_ptr<std::vector<int64_t>> Confirmed(cloud::Skyhaul& uploader) {
  auto confirmed = std::make_shared<std::vector<int64_t>>();
  uploader.m_sigPartComplete.connect(
      [confirmed](std::shared_ptr<cloud::SpeedResult> r) { confirmed->push_back(r->m_uper->getLenSvr()); });
  return confirmed;
}

class UpyunUploaderTest : public UploaderFixture {
 protected:
  std::shared_ptr<cloud::ResRequest> file(const std::string& name, size_t size) {
    auto record = UploaderFixture::file(name, size, "upyun", kUrl, "photos");
    // Kept so the scripted answers can name the object just created; each call replaces it.
    m_key = record->objectKey();
    return record;
  }
  ScriptedAnswer accept(const SentRequest& r) const { return Accept(r, m_key); }

  std::string m_key;
};

TEST_F(UpyunUploaderTest, FormUploadSendsPolicySignatureAndFileToTheConfiguredUrl) {
  auto record = file("one.bin", 300000);
  ScriptedService service([&](const SentRequest& r, int) { return accept(r); });
  upyun::UpyunObjUploader uploader;
  const Outcome out = run(uploader, record, service);
  EXPECT_EQ(1, out.complete);
  EXPECT_EQ(0, out.error);
  const auto sent = service.requests();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("POST", sent[0].verb);
  EXPECT_EQ(kUrl, sent[0].url);
  EXPECT_EQ("/bk/", sent[0].target);
  EXPECT_EQ(std::string("multipart/form-data; boundary=") + kMultipartBoundary, sent[0].header("Content-Type"));
  EXPECT_EQ(std::to_string(sent[0].body.size()), sent[0].header("Content-Length"));
  const Seen seen = Read(sent[0]);
  ASSERT_EQ(3u, seen.parts.size());
  EXPECT_EQ("policy", seen.parts[0].name);
  EXPECT_EQ("signature", seen.parts[1].name);
  EXPECT_EQ("file", seen.parts[2].name);
  // The part's file name is the checksum plus the extension, with the "photos" folder left out.
  EXPECT_EQ(record->m_md5 + ".bin", seen.parts[2].filename) << "no folder in the file name";
  EXPECT_TRUE(seen.parts[2].value == m_bytes);
  // The bucket secret signs the Base64 text itself: MD5 of policy, "&", secret.
  EXPECT_EQ(Md5Hex(seen.policy + "&" + kSecret), seen.signature);
  EXPECT_EQ(m_key, seen.fields["save-key"].asString());
  EXPECT_EQ("bk", seen.fields["bucket"].asString());
  // The init policy instead ends with a newline.
  EXPECT_EQ('}', Base64Bytes(seen.policy).back()) << "the form policy ends with its brace";
}

TEST_F(UpyunUploaderTest, FormUploadNeedsUpyunsRecordOfTheObject) {
  struct Case {
    const char* name;
    std::function<ScriptedAnswer(const std::string& key)> answer;
    int complete;
  };
  // Only a JSON 200 naming this object's key completes. Every other case must end in exactly one
  // error, hence 1 - complete.
  const Case cases[] = {
      {"the stored object's record", [](const std::string& key) { return Json200(R"({"code":200,"url":"/)" + key + R"("})"); }, 1},
      {"200 with nothing", [](const std::string&) { return Status(200); }, 0},
      {"200 with text", [](const std::string&) { return Status(200, "OK"); }, 0},
      {"200 naming another object", [](const std::string&) { return Json200(R"({"code":200,"url":"/x.bin"})"); }, 0},
      {"401", [](const std::string&) { return Status(401, R"({"code":401,"message":"bad signature"})"); }, 0},
      {"201 with the record", [](const std::string& key) { ScriptedAnswer a = Json200(R"({"code":200,"url":"/)" + key + R"("})"); a.status = 201; return a; }, 0},
      {"connection cut", [](const std::string&) { return Failure(HttpFailure::Receive); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record per case also renews m_key, which the service lambda reads through c.answer.
    auto record = file("form.bin", 1000);
    ScriptedService service([&](const SentRequest&, int) { return c.answer(m_key); });
    upyun::UpyunObjUploader uploader;
    const Outcome out = run(uploader, record, service);
    EXPECT_EQ(c.complete, out.complete);
    EXPECT_EQ(1 - c.complete, out.error);
  }
}

TEST_F(UpyunUploaderTest, BlocksGoBetweenInitAndMergeSignedWithTheTokenSecret) {
  // 10000000 bytes gives three blocks, so five requests: init, blocks 0 to 2, merge.
  auto record = file("ten.bin", 10000000);
  ScriptedService service([&](const SentRequest& r, int) { return accept(r); });
  upyun::UpyunMultipartUploader uploader;
  const auto confirmed = Confirmed(uploader);
  const Outcome out = run(uploader, record, service);
  EXPECT_EQ(1, out.complete);
  EXPECT_EQ(0, out.error);
  EXPECT_EQ((std::vector<int64_t>{4194304, 8388608, 10000000}), *confirmed);
  EXPECT_FALSE(out.progressBeyondPart);
  // A completed multipart run leaves no resume file behind.
  EXPECT_FALSE(hasResumeFile());

  const auto sent = service.requests();
  ASSERT_EQ(5u, sent.size());
  for (const SentRequest& r : sent) {
    EXPECT_EQ(kUrl, r.url);
    EXPECT_EQ("/bk/", r.target);
    EXPECT_EQ(std::to_string(r.body.size()), r.header("Content-Length"));
  }
  const Seen init = Read(sent[0]);
  ASSERT_EQ(Step::Init, init.step);
  EXPECT_EQ("policy=" + UrlEncode(init.policy) + "&signature=" + init.signature, sent[0].body)
      << "the Base64 policy travels percent-encoded";
  // Offset 7 skips "policy=". Any '+' or '/' after it would be Base64 text sent without
  // percent-encoding.
  EXPECT_EQ(std::string::npos, sent[0].body.find_first_of("+/", 7)) << sent[0].body;
  EXPECT_EQ(Md5Hex(init.policy + "&" + kSecret), init.signature);
  EXPECT_EQ(3, init.fields["file_blocks"].asInt());
  EXPECT_EQ(record->m_md5, init.fields["file_hash"].asString());
  EXPECT_EQ(10000000, init.fields["file_size"].asInt64());
  // The init's path is the key with a leading slash, while the form policy's save-key has none.
  EXPECT_EQ("/" + m_key, init.fields["path"].asString());
  EXPECT_EQ('\n', Base64Bytes(init.policy).back());

  std::string stored;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Seen block = Read(sent[static_cast<size_t>(i + 1)]);
    ASSERT_EQ(Step::Block, block.step);
    ASSERT_EQ(3u, block.parts.size());
    EXPECT_EQ(record->m_md5 + ".bin", block.parts[2].filename);
    EXPECT_EQ(i, block.fields["block_index"].asInt());
    EXPECT_EQ(Md5Hex(block.parts[2].value), block.fields["block_hash"].asString());
    EXPECT_EQ("st-1", block.fields["save_token"].asString());
    // Blocks, like the merge below, are signed with the token_secret from the init answer, not the
    // bucket secret.
    EXPECT_EQ(Md5Hex(block.policy + "&" + kTokenSecret), block.signature);
    stored += block.parts[2].value;
  }
  EXPECT_TRUE(stored == m_bytes) << "the blocks make up the file";
  const Seen merge = Read(sent[4]);
  ASSERT_EQ(Step::Merge, merge.step);
  EXPECT_EQ("policy=" + UrlEncode(merge.policy) + "&signature=" + merge.signature, sent[4].body);
  EXPECT_EQ(Md5Hex(merge.policy + "&" + kTokenSecret), merge.signature);
  EXPECT_EQ("st-1", merge.fields["save_token"].asString());
}

TEST_F(UpyunUploaderTest, EveryFailureEndsInOneErrorAndKeepsWhatWasAcknowledged) {
  // Requests are counted from 0: init 0, blocks 1 to 3, merge 4. A failure at request 2 follows
  // one acknowledged block and its cases give 1. Merge failures that leave the blocks give 3.
  // Every case giving -1 is an init failure or a merge refusal that the cases mark as starting
  // afresh.
  expectEachFailure<upyun::UpyunMultipartUploader>(
      {
          {"init refused", 0, Status(401, R"({"code":401})"), -1},
          {"init answered with text", 0, Status(200, "OK"), -1},
          {"init without token_secret", 0, Json200(R"({"save_token":"st-1"})"), -1},
          {"init never answered", 0, Failure(HttpFailure::Connect), -1},
          {"block 2 refused", 2, Status(500, R"({"code":500})"), 1},
          {"block 2 answered with text", 2, Status(200, "OK"), 1},
          {"block 2 answered with nothing", 2, Status(200), 1},
          {"block 2 cut off", 2, Failure(HttpFailure::Send), 1},
          // Refused for good: the service cannot make the object of the
          // blocks the resume file lists; the next post starts afresh.
          {"merge refused, blocks missing", 4, Status(400, R"({"code":400,"message":"blocks missing"})"), -1},
          {"merge refused, upload unknown", 4, Status(404, R"({"code":404,"message":"no such upload"})"), -1},
          // Nothing said of the blocks: they stay for the next post.
          {"merge failed with 500", 4, Status(500, R"({"code":500})"), 3},
          {"merge signature refused", 4, Status(401, R"({"code":401})"), 3},
          {"merge refused by a page in between", 4, Status(404, "<html>not found</html>"), 3},
          {"merge answered with text", 4, Status(200, "OK"), 3},
          {"merge naming another path", 4, Json200(R"({"path":"/x.bin"})"), 3},
      },
      [&] { return file("fail.bin", 10000000); }, Accept);
}

TEST_F(UpyunUploaderTest, AResumedRunInitsAgainAndSendsOnlyTheMissingBlocks) {
  auto record = file("resume.bin", 10000000);
  {
    // Request 3 is block_index 2, so blocks 0 and 1 are acknowledged before the 500.
    ScriptedService first([&](const SentRequest& r, int index) { return index == 3 ? Status(500) : accept(r); });
    upyun::UpyunMultipartUploader uploader;
    ASSERT_EQ(1, run(uploader, record, first).error);
  }
  // The resume file sits next to the uploaded file, under its name plus ".cloud.cfg".
  const std::string text = ReadFileBytes(m_path + ".cloud.cfg");
  EXPECT_EQ(std::string::npos, text.find(kTokenSecret)) << "no token_secret in the resume file";
  EXPECT_EQ(std::string::npos, text.find(kSecret));
  // As a JSON text: the temporary folder's random name may hold "st-1".
  EXPECT_EQ(std::string::npos, text.find("\"st-1\"")) << "no save_token either";
  Json::Value saved = resumeFile();
  EXPECT_EQ(2, saved["blockCur"].asInt());
  // Each block with the MD5 of what was sent, which a resume proves it by.
  Json::Value blocks = Parse(R"([{"etag":"","index":0},{"etag":"","index":1}])");
  // Block i covers bytes i*4194304 up to 4194304 more: block 0 is [0, 4194304) and block 1 is
  // [4194304, 8388608).
  for (int i = 0; i < 2; ++i) blocks[i]["md5Loc"] = Md5Hex(m_bytes.substr(static_cast<size_t>(i) * kBlock, kBlock));
  EXPECT_EQ(WriteJson(blocks), WriteJson(saved["blocks"]));
  EXPECT_EQ(kUrl, saved["hostPre"].asString());

  // The service holds the first two blocks.
  ScriptedService second([&](const SentRequest& r, int) {
    // Status [1,1,0] tells the uploader that the service holds blocks 0 and 1, so only block 2
    // needs sending.
    return Read(r).step == Step::Init ? Json200(R"({"save_token":"st-1","token_secret":"ts/1+","status":[1,1,0]})")
                                      : accept(r);
  });
  upyun::UpyunMultipartUploader uploader;
  const auto confirmed = Confirmed(uploader);
  EXPECT_EQ(1, run(uploader, record, second, true).complete);
  // Only one part completes, and lenSvr then counts the two held blocks as well: 8388608 + 1611392
  // = 10000000.
  EXPECT_EQ(std::vector<int64_t>{10000000}, *confirmed);
  const auto sent = second.requests();
  ASSERT_EQ(3u, sent.size());
  EXPECT_EQ(Step::Init, Read(sent[0]).step);
  EXPECT_EQ(2, Read(sent[1]).fields["block_index"].asInt());
  EXPECT_EQ(Step::Merge, Read(sent[2]).step);
  EXPECT_FALSE(hasResumeFile());
}

TEST_F(UpyunUploaderTest, AStopDuringABlockEndsTheRunWithoutASignal) {
  auto record = file("stop.bin", 10000000);
  // "stop_file" while block 2 is on its way
  expectAStopDuringARequestEndsQuietly<upyun::UpyunMultipartUploader>(
      record, [&](const SentRequest& r) { return accept(r); }, 2, 1);
}

TEST_F(UpyunUploaderTest, AFileThatShrinksFailsWithoutSendingAShortBlock) {
  auto record = file("shrinks.bin", 10000000);
  ScriptedService service([&](const SentRequest& r, int index) {
    // Right after the init is answered, the file drops to 4194314 bytes. Block 0 still reads in
    // full, but block 1 would find only 10 bytes, so the run must fail before sending it.
    if (index == 0) std::filesystem::resize_file(m_path, kBlock + 10);
    return accept(r);
  });
  upyun::UpyunMultipartUploader uploader;
  const Outcome out = run(uploader, record, service);
  EXPECT_EQ(1, out.error);
  EXPECT_EQ(0, out.complete);
  for (const SentRequest& r : service.requests()) {
    const Seen s = Read(r);
    if (s.step == Step::Block) {
      // Every block that did go out has the full block length.
      EXPECT_EQ(static_cast<size_t>(kBlock), s.parts[2].value.size());
    }
    // A failed block run never reaches the merge.
    EXPECT_NE(Step::Merge, s.step);
  }
}

}  // namespace
