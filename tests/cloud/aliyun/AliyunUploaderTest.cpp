// The OSS uploaders against a scripted service (no network): the requests
// they send, byte for byte, and their outcome for every kind of answer and
// failure, with the resume file they leave and the ones they refuse.
#include <regex>

#include "src/cloud/aliyun/AliyunMultipartUploader.h"
#include "src/cloud/aliyun/AliyunObjectUploader.h"
#include "tests/cloud/UploaderFixture.h"

namespace {

const char kUrl[] = "http://bk.oss-cn-hangzhou.localhost:9000";
const char kFolder[] = "my docs/\xe7\x85\xa7\xe7\x89\x87";  // "my docs/照片"
const char kFolderPath[] = "/my%20docs/%E7%85%A7%E7%89%87/";
const char kErrorDocument[] = "<?xml version=\"1.0\"?><Error><Code>InternalError</Code></Error>";

enum class Step { Initiate, Part, Complete, Object };

Step StepOf(const SentRequest& r) {
  if (r.targetHas("?uploads")) return Step::Initiate;
  if (r.targetHas("partNumber=")) return Step::Part;
  if (r.targetHas("?uploadId=")) return Step::Complete;
  return Step::Object;
}

std::string Initiated(const std::string& key) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InitiateMultipartUploadResult><Bucket>bk</Bucket><Key>" + key +
         "</Key><UploadId>up/1+</UploadId></InitiateMultipartUploadResult>";
}

// OSS storing what it is sent under key: parts get ETag "ETAG-N".
ScriptedAnswer Accept(const SentRequest& r, const std::string& key) {
  ScriptedAnswer a;
  switch (StepOf(r)) {
    case Step::Initiate: a.body = Initiated(key); break;
    case Step::Complete:
      a.body = "<CompleteMultipartUploadResult><Bucket>bk</Bucket><Key>" + key +
               "</Key><ETag>\"ABC-3\"</ETag></CompleteMultipartUploadResult>";
      break;
    case Step::Part: {
      const size_t at = r.target.find("partNumber=") + 11;
      a.headers["ETag"] = "\"ETAG-" + r.target.substr(at, r.target.find('&', at) - at) + "\"";
      break;
    }
    case Step::Object: a.headers["ETag"] = "\"" + Md5Hex(r.body) + "\""; break;
  }
  return a;
}

bool IsHttpDate(const std::string& text) {
  return std::regex_match(text, std::regex("[A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} GMT"));
}

class AliyunUploaderTest : public UploaderFixture {
 protected:
  std::shared_ptr<cloud::ResRequest> file(const std::string& name, size_t size, const std::string& folder = kFolder) {
    return UploaderFixture::file(name, size, "aliyun", kUrl, folder);
  }
};

TEST_F(AliyunUploaderTest, ObjectPutOutcomes) {
  expectObjectOutcomes<aliyun::AliyunObjectUploader>(
      [](const SentRequest& r) { return Accept(r, ""); }, kErrorDocument, [&] { return file("photo.jpg", 300000); },
      [](const SentRequest& put, cloud::ResRequest& record) {
        EXPECT_EQ(kFolderPath + record.m_md5 + ".jpg", put.target) << "the folder, percent-encoded";
        EXPECT_EQ("image/jpeg", put.header("Content-Type")) << "the MIME type of the extension, as signed";
        EXPECT_TRUE(IsHttpDate(put.header("Date"))) << put.header("Date");
        EXPECT_EQ(0u, put.header("Authorization").find("OSS AKIDTEST:"));
        EXPECT_EQ(std::string::npos, put.headers.find("x-amz-"));
      });
}

TEST_F(AliyunUploaderTest, AStopBeforeTheRunSendsNothingAndSignalsNothing) {
  auto record = file("stopped.bin", 2 * kPart + 1);
  m_stop->store(true);
  ScriptedService service([&](const SentRequest& r, int) { return Accept(r, record->objectKey()); });
  aliyun::AliyunObjectUploader single;
  aliyun::AliyunMultipartUploader multipart;
  for (cloud::Skyhaul* uploader : {static_cast<cloud::Skyhaul*>(&single), static_cast<cloud::Skyhaul*>(&multipart)}) {
    const Outcome out = run(*uploader, record, service);
    EXPECT_EQ(0, out.complete + out.error);
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(AliyunUploaderTest, MultipartSendsInitiatePartsAndCompleteAndRemovesTheResumeFile) {
  auto record = file("three.jpg", 2 * kPart + 1);
  std::string resumeText;
  ScriptedService service([&](const SentRequest& r, int index) {
    if (index == 2) resumeText = ReadFileBytes(m_path + ".cloud.cfg");
    return Accept(r, record->objectKey());
  });
  aliyun::AliyunMultipartUploader uploader;
  const Outcome out = run(uploader, record, service);
  EXPECT_EQ(1, out.complete);
  EXPECT_EQ(0, out.error);
  EXPECT_EQ(3, out.parts);
  EXPECT_FALSE(out.progressBeyondPart);
  EXPECT_FALSE(hasResumeFile());

  const auto sent = service.requests();
  ASSERT_EQ(5u, sent.size());
  const std::string key = kFolderPath + record->m_md5 + ".jpg";
  EXPECT_EQ("POST", sent[0].verb);
  EXPECT_EQ(key + "?uploads", sent[0].target);
  EXPECT_EQ("image/jpeg", sent[0].header("Content-Type"));
  std::string stored;
  for (int n = 1; n <= 3; ++n) {
    const SentRequest& part = sent[static_cast<size_t>(n)];
    EXPECT_EQ("PUT", part.verb);
    EXPECT_EQ(key + "?partNumber=" + std::to_string(n) + "&uploadId=up%2F1%2B", part.target);
    EXPECT_EQ("", part.header("Content-Type")) << "none sent, none signed";
    EXPECT_EQ(std::to_string(part.body.size()), part.header("Content-Length"));
    EXPECT_TRUE(IsHttpDate(part.header("Date")));
    stored += part.body;
  }
  EXPECT_TRUE(stored == m_bytes) << "the parts make up the file";
  EXPECT_EQ("POST", sent[4].verb);
  EXPECT_EQ(key + "?uploadId=up%2F1%2B", sent[4].target);
  EXPECT_EQ("", sent[4].header("Content-Type"));
  EXPECT_EQ(
      "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>ETAG-1</ETag></Part>"
      "<Part><PartNumber>2</PartNumber><ETag>ETAG-2</ETag></Part>"
      "<Part><PartNumber>3</PartNumber><ETag>ETAG-3</ETag></Part></CompleteMultipartUpload>",
      sent[4].body);

  Json::Value afterFirstPart;
  ASSERT_TRUE(ReadJson(resumeText, afterFirstPart));
  EXPECT_EQ(1, afterFirstPart["blockCur"].asInt());
  EXPECT_EQ("ETAG-1", afterFirstPart["blocks"][0]["etag"].asString());
  EXPECT_EQ("up/1+", afterFirstPart["uploadId"].asString());
  EXPECT_EQ(record->objectKey(), afterFirstPart["key"].asString()) << "the key with its folder";
  EXPECT_EQ(std::string::npos, resumeText.find("secret/key")) << "no secret in the resume file";
}

TEST_F(AliyunUploaderTest, EveryFailureEndsInOneErrorAndKeepsWhatWasAcknowledged) {
  const std::vector<FailureCase> cases = {
      {"initiate refused", 0, Status(500, kErrorDocument), -1},
      {"initiate answered with no XML", 0, Status(200, "OK"), -1},
      {"initiate answered with an error document", 0, Status(200, kErrorDocument), -1},
      {"initiate without an upload id", 0, Status(200, "<InitiateMultipartUploadResult/>"), -1},
      {"initiate of another key", 0, Status(200, Initiated("other.jpg")), -1},
      {"part 2 refused", 2, Status(500, kErrorDocument), 1},
      {"part 2 without an ETag", 2, Status(200), 1},
      {"part 2 cut off", 2, Failure(HttpFailure::Send), 1},
      {"complete refused", 4, Status(500, kErrorDocument), 3},
      {"complete answered with an error document", 4, Status(200, kErrorDocument), 3},
      {"complete answered with nothing", 4, Status(200), 3},
      {"complete answered with another document", 4, Status(200, Initiated("x")), 3},
  };
  expectEachFailure<aliyun::AliyunMultipartUploader>(cases, [&] { return file("fail.jpg", 2 * kPart + 1); }, Accept);
}

TEST_F(AliyunUploaderTest, AResumeSendsOnlyWhatIsMissingToTheStoredKey) {
  auto record = file("resume.jpg", 2 * kPart + 9);
  {
    // The complete refused: every part acknowledged.
    ScriptedService first([&](const SentRequest& r, int index) {
      ScriptedAnswer a = Accept(r, record->objectKey());
      if (index == 4) a.status = 500;
      return a;
    });
    aliyun::AliyunMultipartUploader uploader;
    ASSERT_EQ(1, run(uploader, record, first).error);
  }
  ScriptedService second([&](const SentRequest& r, int) { return Accept(r, record->objectKey()); });
  aliyun::AliyunMultipartUploader uploader;
  EXPECT_EQ(1, run(uploader, record, second, true).complete);
  const auto sent = second.requests();
  ASSERT_EQ(1u, sent.size()) << "only the complete";
  EXPECT_EQ(kFolderPath + record->m_md5 + ".jpg?uploadId=up%2F1%2B", sent[0].target);
  EXPECT_FALSE(hasResumeFile());
}

TEST_F(AliyunUploaderTest, AResumeFileOfAnotherFolderStartsAfresh) {
  auto old = file("moved.jpg", 2 * kPart + 9, "old");
  {
    ScriptedService first([&](const SentRequest& r, int index) {
      ScriptedAnswer a = Accept(r, old->objectKey());
      if (index == 2) a.status = 500;
      return a;
    });
    aliyun::AliyunMultipartUploader uploader;
    ASSERT_EQ(1, run(uploader, old, first).error);
    ASSERT_EQ("old/" + old->m_md5 + ".jpg", resumeFile()["key"].asString());
  }
  auto record = file("moved.jpg", 2 * kPart + 9, "new");
  ScriptedService second([&](const SentRequest& r, int) { return Accept(r, record->objectKey()); });
  aliyun::AliyunMultipartUploader uploader;
  EXPECT_EQ(1, run(uploader, record, second, true).complete);
  const auto sent = second.requests();
  ASSERT_EQ(5u, sent.size());
  EXPECT_EQ("/new/" + record->m_md5 + ".jpg?uploads", sent[0].target);
  for (const SentRequest& r : sent) EXPECT_EQ(0u, r.target.find("/new/")) << r.target;
}

}  // namespace
