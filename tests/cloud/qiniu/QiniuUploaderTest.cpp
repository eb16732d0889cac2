// The Qiniu uploaders against a scripted service (no network): the form
// upload and the mkblk and mkfile requests byte for byte, the host a block
// reply names, and the outcome of every kind of answer, failure and stop,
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
#include "src/cloud/ResRequest.h"
#include "src/cloud/qiniu/QiniuMultipartUploader.h"
#include "src/cloud/qiniu/QiniuObjUploader.h"
#include "tests/cloud/FormFields.h"
#include "tests/cloud/UploaderFixture.h"
#include "tests/support/JsonValues.h"

namespace {

// The block size; 10000000 bytes split into blocks of 4194304, 4194304 and 1611392.
constexpr int kBlock = 4194304;
const char kUrl[] = "http://up.qiniu.localhost:9000";

enum class Step { Form, Block, File };

// Classifies a request by its target; anything that is neither mkblk nor mkfile counts as the form
// upload.
Step StepOf(const SentRequest& r) {
  if (r.targetHas("/mkblk/")) return Step::Block;
  if (r.targetHas("/mkfile/")) return Step::File;
  return Step::Form;
}

ScriptedAnswer Answer(int status, std::string body) {
  ScriptedAnswer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

// The 20 bytes of the SHA-1 of length bytes at data.
std::string Sha1Of(const char* data, size_t length) { return Sha1Digest(data, static_cast<int>(length)); }

// A block's reply: its context "ctx-<number>", its checksum (the SHA-1 of
// the block in URL-safe Base64, as the service's mkblk reference gives it)
// and the host it names.
ScriptedAnswer BlockReply(const SentRequest& r, int number, const std::string& host) {
  Json::Value reply;
  reply["ctx"] = "ctx-" + std::to_string(number);
  // The checksum and crc32 are computed from the body actually sent, so they always match that
  // block's bytes. host is left out when empty, and the uploader then keeps its current url.
  reply["checksum"] = Base64UrlEncode(Sha1Of(r.body.data(), r.body.size()));
  reply["crc32"] = static_cast<Json::UInt64>(qiniu::Crc32(r.body.data(), r.body.size()));
  if (!host.empty()) reply["host"] = host;
  return Answer(200, WriteJson(reply));
}

// lenSvr at each part-complete of uploader's runs.
std::shared_ptr<std::vector<int64_t>> Confirmed(cloud::Skyhaul& uploader) {
  // The vector is shared with the slot, so it outlives this call and fills during each run; each
  // entry is lenSvr at the moment m_sigPartComplete fires.
  auto confirmed = std::make_shared<std::vector<int64_t>>();
  uploader.m_sigPartComplete.connect(
      [confirmed](std::shared_ptr<cloud::SpeedResult> r) { confirmed->push_back(r->m_uper->getLenSvr()); });
  return confirmed;
}

class QiniuUploaderTest : public UploaderFixture {
 protected:
  std::shared_ptr<cloud::ResRequest> file(const std::string& name, size_t size, const std::string& url = kUrl) {
    auto record = UploaderFixture::file(name, size, "qiniu", url, "photos");
    // Sets m_key and zeroes m_blocks per file, so block contexts start at ctx-1 for each new file.
    m_key = record->objectKey();
    m_blocks = 0;
    return record;
  }
  // A file of exactly these bytes.
  std::shared_ptr<cloud::ResRequest> file(const std::string& name, const std::string& bytes) {
    auto record = UploaderFixture::file(name, 1, "qiniu", kUrl, "photos");
    // Replaces the one-byte file the base made with these exact bytes and sets m_md5 to their MD5
    // hex; objectKey is read only after that.
    m_bytes = bytes;
    m_dir.write(name, bytes);
    record->m_md5 = Md5Hex(bytes);
    m_key = record->objectKey();
    return record;
  }

  // The service storing what it is sent; block replies name nextHost.
  ScriptedAnswer accept(const SentRequest& r, const std::string& nextHost = "http://up2.qiniu.localhost:9000") {
    switch (StepOf(r)) {
      // ++m_blocks keeps counting across a run and across runs on the same file, so a resumed
      // run's third block gets ctx-3.
      case Step::Block: return BlockReply(r, ++m_blocks, nextHost);
      case Step::File:
      // mkfile and the form upload get the same record: a hash and the key the fixture expects.
      case Step::Form: return Answer(200, R"({"hash":"FqAbc","key":")" + m_key + R"("})");
    }
    return Answer(500, "");
  }

  std::string m_key;
  int m_blocks = 0;
};

TEST_F(QiniuUploaderTest, FormUploadSendsTokenKeyNameCrcAndFile) {
  // "123456789": the CRC-32 check value 0xCBF43926 (zlib, RFC 1952 catalogue).
  auto record = file("check.bin", std::string("123456789"));
  ScriptedService service([&](const SentRequest& r, int) { return accept(r); });
  qiniu::QiniuObjUploader uploader;
  const Outcome out = run(uploader, record, service);
  EXPECT_EQ(1, out.complete);
  const auto sent = service.requests();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(kUrl, sent[0].url);
  EXPECT_EQ("/", sent[0].target);
  // FormParts returns the parts in body order, so the five names are checked in sequence.
  const std::vector<FormPart> parts = FormParts(sent[0].body);
  ASSERT_EQ(5u, parts.size());
  const char* names[] = {"token", "key", "name", "crc32", "file"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(names[i], parts[i].name);
  EXPECT_EQ(0u, parts[0].value.find("AKIDTEST:"));
  EXPECT_EQ(m_key, parts[1].value);
  // The name field and the file part's filename are both md5 + ".bin", the local file's extension.
  EXPECT_EQ(record->m_md5 + ".bin", parts[2].value);
  EXPECT_EQ("3421780262", parts[3].value) << "unsigned, above 2^31";
  EXPECT_EQ(record->m_md5 + ".bin", parts[4].filename);
  EXPECT_EQ("123456789", parts[4].value);
}

TEST_F(QiniuUploaderTest, FormUploadNeedsTheStoredObjectsRecordOr614) {
  struct Case {
    const char* name;
    std::function<ScriptedAnswer(const std::string& key)> answer;
    int complete;
  };
  // Success needs status 200 with a hash and the record's own key, or status 614; a 200 with
  // another key or without a hash fails.
  const Case cases[] = {
      {"200 with hash and key", [](const std::string& key) { return Answer(200, R"({"hash":"Fq1","key":")" + key + R"("})"); }, 1},
      {"614: the object is there", [](const std::string&) { return Answer(614, R"({"error":"file exists"})"); }, 1},
      {"200 with nothing", [](const std::string&) { return Answer(200, ""); }, 0},
      {"200 with another key", [](const std::string&) { return Answer(200, R"({"hash":"Fq1","key":"x.bin"})"); }, 0},
      {"200 without a hash", [](const std::string& key) { return Answer(200, R"({"key":")" + key + R"("})"); }, 0},
      {"401", [](const std::string&) { return Answer(401, R"({"error":"bad token"})"); }, 0},
      {"no connection", [](const std::string&) { return Failure(HttpFailure::Connect); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = file("form.bin", 1000);
    ScriptedService service([&](const SentRequest&, int) { return c.answer(m_key); });
    qiniu::QiniuObjUploader uploader;
    const Outcome out = run(uploader, record, service);
    EXPECT_EQ(c.complete, out.complete);
    EXPECT_EQ(1 - c.complete, out.error);
  }
}

TEST_F(QiniuUploaderTest, BlocksThenTheFileAtTheHostTheServiceNamed) {
  // 10000000 bytes: two blocks of 4194304 and one of 1611392.
  auto record = file("ten.bin", 10000000);
  std::string resumeAfterFirst;
  ScriptedService service([&](const SentRequest& r, int index) {
    // Read when block 2 arrives, that is, after block 1 was acknowledged, to capture what the
    // resume file held at that point.
    if (index == 1) resumeAfterFirst = ReadFileBytes(m_path + ".cloud.cfg");
    return accept(r);
  });
  qiniu::QiniuMultipartUploader uploader;
  const auto confirmed = Confirmed(uploader);
  const Outcome out = run(uploader, record, service);
  EXPECT_EQ(1, out.complete);
  EXPECT_EQ(0, out.error);
  // lenSvr at each part signal is the running total of acknowledged bytes: 4194304, then 8388608,
  // then 10000000.
  EXPECT_EQ((std::vector<int64_t>{4194304, 8388608, 10000000}), *confirmed);
  EXPECT_FALSE(hasResumeFile());

  const auto sent = service.requests();
  ASSERT_EQ(4u, sent.size());
  const char* targets[] = {"/mkblk/4194304", "/mkblk/4194304", "/mkblk/1611392"};
  std::string stored;
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(targets[i], sent[i].target);
    // Only the first block goes to the configured url; block 1's reply named up2, and the later
    // requests follow it.
    EXPECT_EQ(i == 0 ? kUrl : "http://up2.qiniu.localhost:9000", sent[i].url);
    EXPECT_EQ("application/octet-stream", sent[i].header("Content-Type"));
    EXPECT_EQ(std::to_string(sent[i].body.size()), sent[i].header("Content-Length"));
    // Block requests carry the upload token as "UpToken <access key>:...".
    EXPECT_EQ(0u, sent[i].header("Authorization").find("UpToken AKIDTEST:"));
    stored += sent[i].body;
  }
  EXPECT_TRUE(stored == m_bytes) << "the blocks make up the file";
  // mkfile names the total size and the key in URL-safe Base64 in its target, and its body lists
  // the contexts comma-separated in block order.
  EXPECT_EQ("/mkfile/10000000/key/" + Base64UrlEncode(m_key), sent[3].target);
  EXPECT_EQ("http://up2.qiniu.localhost:9000", sent[3].url);
  EXPECT_EQ("text/plain", sent[3].header("Content-Type"));
  EXPECT_EQ("ctx-1,ctx-2,ctx-3", sent[3].body);

  Json::Value first;
  ASSERT_TRUE(ReadJson(resumeAfterFirst, first));
  EXPECT_EQ(kUrl, first["hostPre"].asString()) << "the configured url, not the host followed";
  Json::Value block = Parse(R"([{"ctx":"ctx-1","index":0}])");
  // The expected entry holds block 1's ctx, index 0 and the checksum text exactly as BlockReply
  // wrote it.
  block[0]["checksum"] = Base64UrlEncode(Sha1Of(m_bytes.data(), kBlock));  // as the service wrote it
  EXPECT_EQ(WriteJson(block), WriteJson(first["blocks"]));
  // Neither the secret nor a token is kept in the resume file.
  EXPECT_EQ(std::string::npos, resumeAfterFirst.find("secret/key"));
  EXPECT_EQ(std::string::npos, resumeAfterFirst.find("AKIDTEST:")) << "no token";
}

TEST_F(QiniuUploaderTest, TheHostNamedKeepsTheConfiguredScheme) {
  struct Case {
    const char* name;
    const char* url;
    const char* host;  // in the first block's reply
    const char* next;  // where the second block goes
  };
  // A named host inherits the configured scheme, a bare host:port gains it, and a path is dropped.
  // An empty or unparsable host leaves the configured url in use.
  const Case cases[] = {
      {"https stays https", "https://up.qiniu.localhost:9443", "http://up2.qiniu.localhost:9443",
       "https://up2.qiniu.localhost:9443"},
      {"a bare host and port", "http://up.qiniu.localhost:9000", "up3.qiniu.localhost:9001",
       "http://up3.qiniu.localhost:9001"},
      {"a path is dropped", "http://up.qiniu.localhost:9000", "http://up4.qiniu.localhost/some/path",
       "http://up4.qiniu.localhost"},
      {"no host keeps the url", "https://up.qiniu.localhost:9443", "", "https://up.qiniu.localhost:9443"},
      {"a malformed host keeps the url", "http://up.qiniu.localhost:9000", "http://evil host@x/",
       "http://up.qiniu.localhost:9000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // kBlock + 1 bytes: two blocks and then mkfile, three requests in all.
    auto record = file("hosts.bin", kBlock + 1, c.url);
    m_blocks = 0;
    ScriptedService service([&](const SentRequest& r, int) { return accept(r, c.host); });
    qiniu::QiniuMultipartUploader uploader;
    EXPECT_EQ(1, run(uploader, record, service).complete);
    const auto sent = service.requests();
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ(c.url, sent[0].url);
    EXPECT_EQ(c.next, sent[1].url);
    EXPECT_EQ(c.next, sent[2].url);
  }
}

TEST_F(QiniuUploaderTest, EveryFailureEndsInOneErrorAndKeepsWhatWasAcknowledged) {
  // Request indexes 0 to 2 are the three blocks of the 10000000-byte file, and index 3 is mkfile.
  expectEachFailure<qiniu::QiniuMultipartUploader>(
      {
          {"block 1 refused", 0, Answer(401, R"({"error":"bad token"})"), -1},
          {"block 2 refused", 1, Answer(500, R"({"error":"x"})"), 1},
          {"block 2 answered with text", 1, Answer(200, "OK"), 1},
          {"block 2 without its ctx", 1, Answer(200, R"({"checksum":"s","host":"http://up2.qiniu.localhost:9000"})"), 1},
          // The block's bytes have another CRC-32 (TestBytes are fixed).
          {"block 2 with another CRC", 1, Answer(200, R"({"ctx":"ctx-2","checksum":"s","crc32":1})"), 1},
          {"block 2 cut off", 1, Failure(HttpFailure::Send), 1},
          // Refused for good: the contexts can never make the file; the
          // next post starts afresh.
          {"mkfile refused, unknown ctx", 3, Answer(400, R"({"error":"unknown ctx"})"), -1},
          {"mkfile refused, contexts expired", 3, Answer(701, R"({"error":"context expired"})"), -1},
          // Nothing said of the blocks: they stay for the next post.
          {"mkfile failed with 500", 3, Answer(500, R"({"error":"x"})"), 3},
          {"mkfile token refused", 3, Answer(401, R"({"error":"bad token"})"), 3},
          {"mkfile answered with text", 3, Answer(200, "OK"), 3},
          {"mkfile without the key", 3, Answer(200, R"({"hash":"Fq1"})"), 3},
      },
      [&] { return file("fail.bin", 10000000); }, [&](const SentRequest& r, const std::string&) { return accept(r); });
}

TEST_F(QiniuUploaderTest, MkfileAnswered614CompletesAndRemovesTheResumeFile) {
  // Two blocks, then mkfile answered 614, which is taken as done.
  auto record = file("exists.bin", kBlock + 1);
  ScriptedService service([&](const SentRequest& r, int) {
    return StepOf(r) == Step::File ? Answer(614, R"({"error":"file exists"})") : accept(r);
  });
  qiniu::QiniuMultipartUploader uploader;
  EXPECT_EQ(1, run(uploader, record, service).complete);
  EXPECT_FALSE(hasResumeFile());
}

TEST_F(QiniuUploaderTest, AResumedRunListsTheStoredContextsFromTheConfiguredUrl) {
  auto record = file("resume.bin", 10000000);
  {
    // Block 3 (index 2) fails, so only ctx-1 and ctx-2 are acknowledged and kept in the resume
    // file.
    ScriptedService first([&](const SentRequest& r, int index) { return index == 2 ? Answer(500, "") : accept(r); });
    qiniu::QiniuMultipartUploader uploader;
    ASSERT_EQ(1, run(uploader, record, first).error);
  }
  // The replies name no host, so every request of this run stays at the url it starts from.
  ScriptedService second([&](const SentRequest& r, int) { return accept(r, ""); });
  qiniu::QiniuMultipartUploader uploader;
  const Outcome out = run(uploader, record, second, true);
  EXPECT_EQ(1, out.complete);
  const auto sent = second.requests();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ("/mkblk/1611392", sent[0].target);
  EXPECT_EQ(kUrl, sent[0].url) << "a resumed run starts at the configured url";
  // m_blocks carried on from 2, so the new block is ctx-3, listed after the two kept contexts.
  EXPECT_EQ("ctx-1,ctx-2,ctx-3", sent[1].body);
  EXPECT_FALSE(hasResumeFile());
}

TEST_F(QiniuUploaderTest, AResumedBlockIsProvedByTheDigestItsChecksumNames) {
  // The forms a block's recorded checksum may take, from its SHA-1; a text
  // that names no SHA-1 proves nothing, as a record without one.
  auto unpadded = [](std::string text) { return text.erase(text.find_last_not_of('=') + 1); };
  struct Case {
    const char* name;
    std::function<std::string(const std::string& sha1)> checksum;
    bool resumes;
  };
  // A checksum in either alphabet, padded or not, proves a block when it decodes to that block's
  // 20-byte SHA-1. A 19- or 21-byte digest, hex, text that is not Base64, or an empty checksum
  // proves nothing, and those blocks are sent again.
  const Case cases[] = {
      {"URL-safe, padded (the service's form)", [](const std::string& d) { return Base64UrlEncode(d); }, true},
      {"standard, padded", [](const std::string& d) { return Base64Encode(d); }, true},
      {"URL-safe, unpadded", [&](const std::string& d) { return unpadded(Base64UrlEncode(d)); }, true},
      {"standard, unpadded", [&](const std::string& d) { return unpadded(Base64Encode(d)); }, true},
      {"19 bytes", [](const std::string& d) { return Base64UrlEncode(d.substr(0, 19)); }, false},
      {"21 bytes", [](const std::string& d) { return Base64UrlEncode(d + "!"); }, false},
      {"the SHA-1 in hex", [](const std::string& d) { return HexEncode(d); }, false},
      {"garbage", [](const std::string&) { return std::string("not a checksum at all!!!!!!="); }, false},
      {"none", [](const std::string&) { return std::string(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = file("forms.bin", 10000000);
    {
      // As in the previous test, the first run ends after two acknowledged blocks.
      ScriptedService first([&](const SentRequest& r, int index) { return index == 2 ? Answer(500, "") : accept(r); });
      qiniu::QiniuMultipartUploader uploader;
      ASSERT_EQ(1, run(uploader, record, first).error);
    }
    // These bytes' first block has "+" in the standard Base64 of its SHA-1:
    // the two alphabets' texts differ.
    const std::string first = Sha1Of(m_bytes.data(), kBlock);
    ASSERT_NE(Base64Encode(first), Base64UrlEncode(first));
    Json::Value saved = resumeFile();
    ASSERT_EQ(2u, saved["blocks"].size());
    for (Json::ArrayIndex i = 0; i < 2; ++i)
      saved["blocks"][i]["checksum"] = c.checksum(Sha1Of(m_bytes.data() + i * kBlock, kBlock));
    // Written back under the resume file's name before the second run reads it.
    m_dir.write("forms.bin.cloud.cfg", WriteJson(saved));

    ScriptedService second([&](const SentRequest& r, int) { return accept(r); });
    qiniu::QiniuMultipartUploader uploader;
    const Outcome out = run(uploader, record, second, true);
    EXPECT_EQ(1, out.complete);
    EXPECT_EQ(0, out.error);
    EXPECT_FALSE(hasResumeFile());
    // Resumed, blocks 1 and 2 are not sent again; the same object either way.
    const std::string mkfile = "/mkfile/10000000/key/" + Base64UrlEncode(m_key);
    // m_blocks is 2 after the first run. A resumed run sends one block (ctx-3), while a fresh one
    // sends three (ctx-3 to ctx-5).
    const std::vector<std::string> targets =
        c.resumes ? std::vector<std::string>{"/mkblk/1611392", mkfile}
                  : std::vector<std::string>{"/mkblk/4194304", "/mkblk/4194304", "/mkblk/1611392", mkfile};
    const auto sent = second.requests();
    std::vector<std::string> sentTargets;
    for (const SentRequest& r : sent) sentTargets.push_back(r.target);
    EXPECT_EQ(targets, sentTargets);
    if (!sent.empty()) {
      EXPECT_EQ(c.resumes ? "ctx-1,ctx-2,ctx-3" : "ctx-3,ctx-4,ctx-5", sent.back().body);
    }
  }
}

TEST_F(QiniuUploaderTest, AStopDuringABlockEndsTheRunWithoutASignal) {
  auto record = file("stop.bin", 10000000);
  expectAStopDuringARequestEndsQuietly<qiniu::QiniuMultipartUploader>(
      record, [&](const SentRequest& r) { return accept(r); }, 1, 1);
}

}  // namespace
