// The OSS uploaders against a scripted service (no network): the requests
// they send, byte for byte, and their outcome for every kind of answer and
// failure, with the resume file they leave and the ones they refuse.
#include <regex>

#include "src/cloud/aliyun/AliyunMultipartUploader.h"
#include "src/cloud/aliyun/AliyunObjectUploader.h"
#include "tests/cloud/S3StyleSteps.h"
#include "tests/cloud/UploaderFixture.h"

namespace {

// kUrl is the OSS endpoint written into every record. kFolder holds a blank and non-ASCII letters,
// so the expected targets below show both percent-encoded, as kFolderPath spells out.
const char kUrl[] = "http://bk.oss-cn-hangzhou.localhost:9000";
const char kFolder[] = "my docs/\xe7\x85\xa7\xe7\x89\x87";  // "my docs/照片"
const char kFolderPath[] = "/my%20docs/%E7%85%A7%E7%89%87/";
const char kErrorDocument[] = "<?xml version=\"1.0\"?><Error><Code>InternalError</Code></Error>";

// The initiate answer echoes key and gives the upload id "up/1+". Its slash and plus have to be
// encoded in the part and complete targets, "up%2F1%2B". Passing a key other than the record's
// builds the "initiate of another key" failure.
std::string Initiated(const std::string& key) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InitiateMultipartUploadResult><Bucket>bk</Bucket><Key>" + key +
         "</Key><UploadId>up/1+</UploadId></InitiateMultipartUploadResult>";
}

// OSS storing what it is sent under key: parts get ETag "ETAG-N".
ScriptedAnswer Accept(const SentRequest& r, const std::string& key) {
  // Answers are chosen by the step S3StepOf reads off the request. Only the object PUT and the
  // parts get an ETag header; the initiate and complete get XML bodies.
  ScriptedAnswer a;
  switch (S3StepOf(r)) {
    case S3Step::Initiate: a.body = Initiated(key); break;
    case S3Step::Complete:
      a.body = "<CompleteMultipartUploadResult><Bucket>bk</Bucket><Key>" + key +
               "</Key><ETag>\"ABC-3\"</ETag></CompleteMultipartUploadResult>";
      break;
    case S3Step::Part: a.headers["ETag"] = "\"ETAG-" + S3PartNumberOf(r) + "\""; break;
    case S3Step::Object: a.headers["ETag"] = "\"" + Md5Hex(r.body) + "\""; break;
  }
  return a;
}

// Matches only the shape of an RFC 1123 date: weekday, day, month, year, time and GMT. The clock
// is not pinned here, so the value itself cannot be checked.
bool IsHttpDate(const std::string& text) {
  return std::regex_match(text, std::regex("[A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} GMT"));
}

class AliyunUploaderTest : public UploaderFixture {
 protected:
  // Records default to kFolder. Passing another folder lets the resume tests move the same file
  // between folders.
  std::shared_ptr<cloud::ResRequest> file(const std::string& name, size_t size, const std::string& folder = kFolder) {
    return UploaderFixture::file(name, size, "aliyun", kUrl, folder);
  }
};

TEST_F(AliyunUploaderTest, ObjectPutOutcomes) {
  // A single PUT never reaches the initiate or complete branches, so Accept gets an empty key. Its
  // ETag is the MD5 of the body sent.
  expectObjectOutcomes<aliyun::AliyunObjectUploader>(
      [](const SentRequest& r) { return Accept(r, ""); }, kErrorDocument, [&] { return file("photo.jpg", 300000); },
      [](const SentRequest& put, cloud::ResRequest& record) {
        EXPECT_EQ(kFolderPath + record.m_md5 + ".jpg", put.target) << "the folder, percent-encoded";
        EXPECT_EQ("image/jpeg", put.header("Content-Type")) << "the MIME type of the extension, as signed";
        EXPECT_TRUE(IsHttpDate(put.header("Date"))) << put.header("Date");
        // The access key comes from UploadRecord. The signature after the colon varies with the
        // Date, so only the prefix is compared.
        EXPECT_EQ(0u, put.header("Authorization").find("OSS AKIDTEST:"));
        EXPECT_EQ(std::string::npos, put.headers.find("x-amz-"));
      });
}

TEST_F(AliyunUploaderTest, AStopBeforeTheRunSendsNothingAndSignalsNothing) {
  // 2 * kPart + 1 bytes make two full parts and a third of one byte. This is big enough that the
  // multipart uploader would send requests if the stop were ignored.
  auto record = file("stopped.bin", 2 * kPart + 1);
  expectAStopBeforeTheRunSendsNothing<aliyun::AliyunObjectUploader, aliyun::AliyunMultipartUploader>(
      record, [&](const SentRequest& r) { return Accept(r, record->objectKey()); });
}

TEST_F(AliyunUploaderTest, MultipartSendsInitiatePartsAndCompleteAndRemovesTheResumeFile) {
  // Three parts make five requests: initiate at index 0, parts at 1 to 3, and complete at 4.
  auto record = file("three.jpg", 2 * kPart + 1);
  std::string resumeText;
  ScriptedService service([&](const SentRequest& r, int index) {
    // Index 2 is part 2 on its way. The resume file read at that moment shows the state after only
    // part 1 was acknowledged.
    if (index == 2) resumeText = ReadFileBytes(m_path + ".cloud.cfg");
    return Accept(r, record->objectKey());
  });
  aliyun::AliyunMultipartUploader uploader;
  expectCompleted(run(uploader, record, service), 3);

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
    // The upload id echoed by the initiate is sent encoded, "up/1+" becoming "up%2F1%2B". Part
    // numbers count from 1.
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
  // The complete body lists the part ETags without the quotes they were answered with, in part
  // order.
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
  // The resume file must not contain the record's secret key.
  EXPECT_EQ(std::string::npos, resumeText.find("secret/key")) << "no secret in the resume file";
}

TEST_F(AliyunUploaderTest, EveryFailureEndsInOneErrorAndKeepsWhatWasAcknowledged) {
  // Failing indices follow the five-request order. Failures at the initiate (0) leave no resume
  // file, part 2 (2) leaves blockCur 1, and the complete (4) leaves blockCur 3.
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
  // The complete, index 4, is refused. The resumed run has all three parts recorded, so it sends
  // just the complete with the stored upload id.
  expectAResumeSendsOnlyTheComplete<aliyun::AliyunMultipartUploader>(
      record, [&](const SentRequest& r) { return Accept(r, record->objectKey()); }, 4,
      kFolderPath + record->m_md5 + ".jpg?uploadId=up%2F1%2B");
}

TEST_F(AliyunUploaderTest, AResumeFileOfAnotherFolderStartsAfresh) {
  std::vector<SentRequest> sent;
  runAfterAResumeFileOfAnotherFolder<aliyun::AliyunMultipartUploader>(
      [&](const char* folder) { return file("moved.jpg", 2 * kPart + 9, folder); }, Accept, 2, sent);
  ASSERT_EQ(5u, sent.size());
  EXPECT_EQ("/new/" + Md5Hex(m_bytes) + ".jpg?uploads", sent[0].target);
  // A fresh upload sends five requests, and every target lies under the new folder.
  for (const SentRequest& r : sent) EXPECT_EQ(0u, r.target.find("/new/")) << r.target;
}

}  // namespace
