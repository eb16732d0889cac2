// The S3 uploaders against a scripted service (no network): the requests
// they send, byte for byte, and their outcome for every kind of answer,
// failure and stop, with the resume file they leave.
#include <cctype>
#include <chrono>
#include <fstream>
#include <thread>

#include "foundation/DataCrypto.h"
#include "src/cloud/ResumeFile.h"
#include "src/cloud/aws/AwsMultipartUploader.h"
#include "src/cloud/aws/AwsObjectUploader.h"
#include "tests/cloud/S3StyleSteps.h"
#include "tests/cloud/UploaderFixture.h"

namespace {

const char kInitiated[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InitiateMultipartUploadResult><Bucket>bk</Bucket>"
    "<Key>k</Key><UploadId>up/1+</UploadId></InitiateMultipartUploadResult>";
const char kCompleted[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CompleteMultipartUploadResult><Bucket>bk</Bucket>"
    "<Key>k</Key><ETag>\"abc-3\"</ETag></CompleteMultipartUploadResult>";
const char kErrorDocument[] = "<?xml version=\"1.0\"?><Error><Code>InternalError</Code></Error>";
const char kNoSuchUpload[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>NoSuchUpload</Code>"
    "<Message>The specified upload does not exist.</Message></Error>";
const char kNoSuchBucket[] = "<?xml version=\"1.0\"?><Error><Code>NoSuchBucket</Code></Error>";
const char kInvalidPart[] = "<?xml version=\"1.0\"?><Error><Code>InvalidPart</Code></Error>";
const char kInvalidPartOrder[] = "<?xml version=\"1.0\"?><Error><Code>InvalidPartOrder</Code></Error>";
const char kMalformedXml[] = "<?xml version=\"1.0\"?><Error><Code>MalformedXML</Code></Error>";

// A service that stores what it is sent: parts get ETag "etag-N".
ScriptedAnswer Accept(const SentRequest& r) {
  ScriptedAnswer a;
  switch (S3StepOf(r)) {
    case S3Step::Initiate: a.body = kInitiated; break;
    case S3Step::Complete: a.body = kCompleted; break;
    case S3Step::Part: a.headers["ETag"] = "\"etag-" + S3PartNumberOf(r) + "\""; break;
    case S3Step::Object: a.headers["ETag"] = "\"" + Md5Hex(r.body) + "\""; break;
  }
  return a;
}

// The file checksum of the checksum jobs (DataCrypto) over bytes.
std::string ChecksumOf(const std::string& bytes, const char* algorithm) {
  std::unique_ptr<DataCrypto> c(DataCrypto::create(algorithm));
  c->update(bytes.data(), bytes.size());
  return c->hexDigest();
}

class AwsUploaderTest : public UploaderFixture {
 protected:
  // A local file of size bytes and the record of its upload.
  std::shared_ptr<cloud::ResRequest> file(const std::string& name, size_t size) {
    auto record = localFile(name, size, "aws", "http://bk.s3.us-east-1.localhost:9000");
    record->m_region = "us-east-1";
    return record;
  }

  // A run in which the request of that index (in order of sending) is
  // refused with 500: it leaves the resume file of the parts acknowledged
  // before.
  void runRefused(const std::shared_ptr<cloud::ResRequest>& record, int refused) {
    UploaderFixture::runRefused<aws::AwsMultipartUploader>(record, Accept, refused);
  }
};

TEST_F(AwsUploaderTest, ObjectPutOutcomes) {
  struct Case {
    const char* name;
    std::function<ScriptedAnswer(const SentRequest&)> answer;
    int complete;
    int error;
  };
  const Case cases[] = {
      {"200 with an ETag", Accept, 1, 0},
      {"200 without an ETag", [](const SentRequest&) { return ScriptedAnswer(); }, 0, 1},
      {"200 with a blank ETag",
       [](const SentRequest&) {
         ScriptedAnswer a;
         a.headers["ETag"] = " ";
         return a;
       },
       0, 1},
      {"200 with the tag under a lower-case name",
       [](const SentRequest& r) {
         ScriptedAnswer a;
         a.headers["etag"] = "\"" + Md5Hex(r.body) + "\"";
         return a;
       },
       1, 0},
      {"403", [](const SentRequest&) { ScriptedAnswer a; a.status = 403; a.body = kErrorDocument; return a; }, 0, 1},
      {"500 with an ETag", [](const SentRequest& r) { ScriptedAnswer a = Accept(r); a.status = 500; return a; }, 0, 1},
      {"no connection", [](const SentRequest&) { ScriptedAnswer a; a.failure = HttpFailure::Connect; return a; }, 0, 1},
      {"connection cut", [](const SentRequest&) { ScriptedAnswer a; a.failure = HttpFailure::Receive; return a; }, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = file("one.bin", 300000);
    ScriptedService service([&](const SentRequest& r, int) { return c.answer(r); });
    aws::AwsObjectUploader uploader;
    const Outcome out = run(uploader, record, service);
    EXPECT_EQ(c.complete, out.complete);
    EXPECT_EQ(c.error, out.error);
    const auto sent = service.requests();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("PUT", sent[0].verb);
    EXPECT_EQ("/" + record->m_md5 + ".bin", sent[0].target);
    EXPECT_EQ(Sha256Hex(m_bytes), sent[0].header("x-amz-content-sha256"));
    EXPECT_EQ(0u, sent[0].header("Authorization").find("AWS4-HMAC-SHA256 Credential=AKIDTEST/"));
    EXPECT_TRUE(sent[0].body == m_bytes);
    EXPECT_EQ(300000, uploader.getPosted()) << "the count stops at the file size";
  }
}

TEST_F(AwsUploaderTest, AStopBeforeTheRunSendsNothingAndSignalsNothing) {
  auto record = file("stopped.bin", 2 * kPart + 1);
  expectAStopBeforeTheRunSendsNothing<aws::AwsObjectUploader, aws::AwsMultipartUploader>(record, Accept);
}

TEST_F(AwsUploaderTest, MultipartSendsInitiatePartsAndCompleteAndRemovesTheResumeFile) {
  auto record = file("three.bin", 2 * kPart + 1);
  std::string resumeText;
  ScriptedService service([&](const SentRequest& r, int index) {
    if (index == 2) resumeText = ReadFileBytes(m_path + ".cloud.cfg");
    return Accept(r);
  });
  aws::AwsMultipartUploader uploader;
  expectCompleted(run(uploader, record, service), 3);

  const auto sent = service.requests();
  ASSERT_EQ(5u, sent.size());
  const std::string key = "/" + record->m_md5 + ".bin";
  EXPECT_EQ("POST", sent[0].verb);
  EXPECT_EQ(key + "?uploads", sent[0].target);
  std::string stored;
  for (int n = 1; n <= 3; ++n) {
    const SentRequest& part = sent[static_cast<size_t>(n)];
    EXPECT_EQ("PUT", part.verb);
    EXPECT_EQ(key + "?partNumber=" + std::to_string(n) + "&uploadId=up%2F1%2B", part.target);
    EXPECT_EQ(Sha256Hex(part.body), part.header("x-amz-content-sha256"));
    EXPECT_EQ(std::to_string(part.body.size()), part.header("Content-Length"));
    stored += part.body;
  }
  EXPECT_TRUE(stored == m_bytes) << "the parts make up the file";
  EXPECT_EQ(key + "?uploadId=up%2F1%2B", sent[4].target);
  EXPECT_EQ(
      "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>etag-1</ETag></Part>"
      "<Part><PartNumber>2</PartNumber><ETag>etag-2</ETag></Part>"
      "<Part><PartNumber>3</PartNumber><ETag>etag-3</ETag></Part></CompleteMultipartUpload>",
      sent[4].body);

  Json::Value afterFirstPart;
  ASSERT_TRUE(ReadJson(resumeText, afterFirstPart));
  EXPECT_EQ(1, afterFirstPart["blockCur"].asInt());
  EXPECT_EQ(kPart, afterFirstPart["lenSvr"].asInt64());
  EXPECT_EQ("etag-1", afterFirstPart["blocks"][0]["etag"].asString());
  EXPECT_EQ("up/1+", afterFirstPart["uploadId"].asString());
  EXPECT_EQ(std::string::npos, resumeText.find("secret/key")) << "no secret in the resume file";
}

TEST_F(AwsUploaderTest, EveryFailureEndsInOneErrorAndKeepsWhatWasAcknowledged) {
  auto etag = [](std::string value) {
    ScriptedAnswer a;
    a.headers["ETag"] = std::move(value);
    return a;
  };
  const std::vector<FailureCase> cases = {
      {"initiate refused", 0, Status(500, kErrorDocument), -1},
      {"initiate answered with no XML", 0, Status(200, "OK"), -1},
      {"initiate answered with an error document", 0, Status(200, kErrorDocument), -1},
      {"initiate without an upload id", 0, Status(200, "<InitiateMultipartUploadResult/>"), -1},
      {"initiate never answered", 0, Failure(HttpFailure::Connect), -1},
      {"part 2 refused", 2, Status(500, kErrorDocument), 1},
      {"part 2 without an ETag", 2, Status(200), 1},
      {"part 2 with a blank ETag", 2, etag("  "), 1},
      {"part 2 with an ETag of bare quotes", 2, etag("\"\""), 1},
      {"part 2 of an upload the service does not know", 2, Status(404, kNoSuchUpload), -1},
      {"part 2 answered 404 for another reason", 2, Status(404, kNoSuchBucket), 1},
      {"part 2 cut off", 2, Failure(HttpFailure::Send), 1},
      {"complete refused", 4, Status(500, kErrorDocument), 3},
      {"complete answered with an error document", 4, Status(200, kErrorDocument), 3},
      {"complete answered with nothing", 4, Status(200), 3},
      {"complete answered with an HTML page", 4, Status(200, "<html><body>OK</body></html>"), 3},
      {"complete answered OK", 4, Status(200, "OK"), 3},
      {"complete answered with another document", 4, Status(200, kInitiated), 3},
      {"complete of an upload the service does not know", 4, Status(404, kNoSuchUpload), -1},
      // The same part list would be refused for ever.
      {"complete naming a part the service holds under another ETag", 4, Status(400, kInvalidPart), -1},
      {"complete naming the parts out of order", 4, Status(400, kInvalidPartOrder), -1},
      {"complete refused 400 for another reason", 4, Status(400, kMalformedXml), 3},
      {"complete refused InvalidPart with a 5xx", 4, Status(503, kInvalidPart), 3},
  };
  expectEachFailure<aws::AwsMultipartUploader>(cases, [&] { return file("fail.bin", 2 * kPart + 1); },
                                               [](const SentRequest& r, const std::string&) { return Accept(r); });
}

TEST_F(AwsUploaderTest, AResumedRunSendsOnlyWhatIsMissing) {
  auto record = file("resume.bin", 3 * kPart + 9);
  // Part 3 refused: parts 1 and 2 stay acknowledged.
  runRefused(record, 3);
  {
    // The complete refused: every part acknowledged.
    ScriptedService second([](const SentRequest& r, int index) {
      ScriptedAnswer a = Accept(r);
      if (index == 2) a.status = 500;
      return a;
    });
    aws::AwsMultipartUploader uploader;
    const Outcome out = run(uploader, record, second, true);
    EXPECT_EQ(1, out.error);
    const auto sent = second.requests();
    ASSERT_EQ(3u, sent.size());
    EXPECT_TRUE(sent[0].targetHas("partNumber=3&uploadId=up%2F1%2B")) << "no initiate, the stored upload id";
    EXPECT_TRUE(sent[1].targetHas("partNumber=4&"));
    EXPECT_EQ(S3Step::Complete, S3StepOf(sent[2]));
    EXPECT_EQ(4, resumeFile()["blockCur"].asInt());
  }
  ScriptedService third([](const SentRequest& r, int) { return Accept(r); });
  aws::AwsMultipartUploader uploader;
  const Outcome out = run(uploader, record, third, true);
  EXPECT_EQ(1, out.complete);
  const auto sent = third.requests();
  ASSERT_EQ(1u, sent.size()) << "only the complete";
  EXPECT_EQ(S3Step::Complete, S3StepOf(sent[0]));
  EXPECT_NE(std::string::npos, sent[0].body.find("<PartNumber>4</PartNumber><ETag>etag-4</ETag>"));
  EXPECT_FALSE(hasResumeFile());
}

TEST_F(AwsUploaderTest, AStopDuringAPartEndsTheRunWithoutASignal) {
  auto record = file("stop.bin", 3 * kPart);
  // "stop_file" while part 2 is on its way
  expectAStopDuringARequestEndsQuietly<aws::AwsMultipartUploader>(record, Accept, 2, 1);
}

TEST_F(AwsUploaderTest, AFileThatShrinksFailsWithoutSendingAShortPart) {
  auto record = file("shrinks.bin", 2 * kPart + 1);
  ScriptedService service([&](const SentRequest& r, int index) {
    if (index == 0) std::filesystem::resize_file(m_path, kPart / 2);
    return Accept(r);
  });
  aws::AwsMultipartUploader uploader;
  const Outcome out = run(uploader, record, service);
  EXPECT_EQ(1, out.error);
  for (const SentRequest& r : service.requests()) {
    if (S3StepOf(r) == S3Step::Part) {
      EXPECT_EQ(static_cast<size_t>(kPart), r.body.size());
    }
  }
}

TEST_F(AwsUploaderTest, AnObjectGoesUpOnlyUnderItsOwnChecksum) {
  struct Case {
    const char* name;
    size_t size;
    // The checksum that names the object, from the file's bytes, and its
    // algorithm.
    std::function<std::string(const std::string& bytes)> key;
    const char* type;
    bool sent;
  };
  auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  const Case cases[] = {
      {"its MD5", 1000, [](const std::string& b) { return Md5Hex(b); }, "", true},
      {"its MD5 in upper case", 1000, [&](const std::string& b) { return upper(Md5Hex(b)); }, "", true},
      {"its SHA-1, SHA-1 configured", 1000, [](const std::string& b) { return ChecksumOf(b, "sha1"); }, "SHA1", true},
      {"a stale MD5", 1000, [](const std::string& b) { return Md5Hex(b + "x"); }, "", false},
      {"its MD5, SHA-1 configured", 1000, [](const std::string& b) { return Md5Hex(b); }, "sha1", false},
      {"no checksum", 1000, [](const std::string&) { return std::string(); }, "", false},
      {"an empty file under the MD5 of nothing", 0, [](const std::string& b) { return Md5Hex(b); }, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = file("key.bin", c.size);
    record->m_md5 = c.key(m_bytes);
    record->m_checksumType = c.type;
    ScriptedService service([](const SentRequest& r, int) { return Accept(r); });
    aws::AwsObjectUploader uploader;
    const Outcome out = run(uploader, record, service);
    EXPECT_EQ(c.sent ? 1 : 0, out.complete);
    EXPECT_EQ(c.sent ? 0 : 1, out.error);
    EXPECT_EQ(c.sent ? 1u : 0u, service.requests().size());
  }
}

TEST_F(AwsUploaderTest, PartsThatDoNotMakeTheNamedObjectAreNeverCompleted) {
  struct Case {
    const char* name;
    std::function<void(cloud::ResRequest&)> setKey;  // names the object otherwise
    std::function<void(const std::string& path, int index)> during;  // at each request
    size_t requests;  // sent in all
  };
  auto overwrite = [](const std::string& path, int64_t offset) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write("changed", 7);
  };
  const Case cases[] = {
      // The last part is held back: the object is proved before it goes.
      {"a stale checksum", [](cloud::ResRequest& r) { r.m_md5 = Md5Hex(std::string("other")); }, nullptr, 3},
      {"a part not yet sent written to while part 1 goes up", nullptr,
       [&](const std::string& path, int index) {
         if (index == 1) overwrite(path, 2 * kPart + 10);
       },
       3},
      {"no checksum", [](cloud::ResRequest& r) { r.m_md5.clear(); }, nullptr, 0},
      {"not hexadecimal", [](cloud::ResRequest& r) { r.m_md5 = "../../etc/passwd"; }, nullptr, 0},
      {"seven digits", [](cloud::ResRequest& r) { r.m_md5 = "0123456"; }, nullptr, 0},
      {"65 digits", [](cloud::ResRequest& r) { r.m_md5 = std::string(65, 'a'); }, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = file("parts.bin", 2 * kPart + 100);
    if (c.setKey) c.setKey(*record);
    ScriptedService service([&](const SentRequest& r, int index) {
      if (c.during) c.during(m_path, index);
      return Accept(r);
    });
    aws::AwsMultipartUploader uploader;
    const Outcome out = run(uploader, record, service);
    EXPECT_EQ(0, out.complete);
    EXPECT_EQ(1, out.error);
    const auto sent = service.requests();
    EXPECT_EQ(c.requests, sent.size());
    for (const SentRequest& r : sent) EXPECT_NE(S3Step::Complete, S3StepOf(r));
    EXPECT_FALSE(hasResumeFile()) << "its parts can never make the object";
  }
}

TEST_F(AwsUploaderTest, AFileChangedBeforeItsResumeIsNotCompleted) {
  struct Case {
    const char* name;
    int refused;          // the request refused in the first run
    size_t mostRequests;  // sent by the resumed run
  };
  // Six parts: the initiate is request 0, the parts 1 to 6, the complete 7.
  const Case cases[] = {
      // Part 3 may go before the changed part 1 is found (its answer is
      // held until it has been), part 4 never does.
      {"parts 3 to 6 still to send: none after a part on the server is found changed", 3, 1},
      {"every part on the server", 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = file("changed.bin", 5 * kPart + 9);
    runRefused(record, c.refused);
    ASSERT_TRUE(hasResumeFile());
    // Same size, new bytes in part 1, which the service holds already.
    {
      std::fstream f(m_path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(100);
      f.write("changed", 7);
    }
    ScriptedService second([](const SentRequest& r, int index) {
      if (index == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      return Accept(r);
    });
    aws::AwsMultipartUploader uploader;
    const Outcome out = run(uploader, record, second, true);
    EXPECT_EQ(0, out.complete);
    EXPECT_EQ(1, out.error);
    const auto sent = second.requests();
    EXPECT_LE(sent.size(), c.mostRequests);
    for (const SentRequest& r : sent) {
      EXPECT_EQ(S3Step::Part, S3StepOf(r)) << r.target;
      EXPECT_TRUE(r.targetHas("partNumber=3&")) << r.target;
    }
    EXPECT_FALSE(hasResumeFile());
  }
}

TEST_F(AwsUploaderTest, AnEmptyFileIsRefusedBeforeAnyRequest) {
  auto record = file("empty.bin", 0);
  ScriptedService service([](const SentRequest& r, int) { return Accept(r); });
  aws::AwsMultipartUploader uploader;
  const Outcome out = run(uploader, record, service);
  EXPECT_EQ(1, out.error);
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(AwsUploaderTest, AResumeFileLargerThanAnyRealOneIsIgnored) {
  auto record = file("large.bin", 2 * kPart + 1);
  runRefused(record, 2);
  // Still the same JSON, grown past the bound with blanks.
  std::ofstream(m_path + ".cloud.cfg", std::ios::binary | std::ios::app)
      << std::string(static_cast<size_t>(cloud::kMaxResumeFileBytes), ' ');
  ScriptedService second([](const SentRequest& r, int) { return Accept(r); });
  aws::AwsMultipartUploader uploader;
  EXPECT_EQ(1, run(uploader, record, second, true).complete);
  const auto sent = second.requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(S3Step::Initiate, S3StepOf(sent[0])) << "started afresh";
}

TEST_F(AwsUploaderTest, TheResumeFileHoldsNoUserNameOrPasswordAndStillResumes) {
  auto record = file("userinfo.bin", 2 * kPart + 1);
  record->m_url = L"http://user:pa55w0rd@bk.s3.us-east-1.localhost:9000";
  runRefused(record, 2);
  const std::string text = ReadFileBytes(m_path + ".cloud.cfg");
  EXPECT_EQ(std::string::npos, text.find("pa55w0rd")) << text;
  EXPECT_EQ(std::string::npos, text.find("user:")) << text;
  EXPECT_EQ("http://<redacted>@bk.s3.us-east-1.localhost:9000", resumeFile()["url"].asString());
  EXPECT_EQ("http://<redacted>@bk.s3.us-east-1.localhost:9000", resumeFile()["host"].asString());

  ScriptedService second([](const SentRequest& r, int) { return Accept(r); });
  aws::AwsMultipartUploader uploader;
  EXPECT_EQ(1, run(uploader, record, second, true).complete);
  const auto sent = second.requests();
  ASSERT_EQ(3u, sent.size()) << "parts 2 and 3, then the complete";
  EXPECT_TRUE(sent[0].targetHas("partNumber=2&"));
}

}  // namespace
