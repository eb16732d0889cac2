// The BOS uploaders against a scripted service (no network): the requests
// they send, byte for byte, and their outcome for every kind of answer and
// failure, with the resume file they leave and the ones they refuse.
#include "src/cloud/baidu/BaiduMultipartUploader.h"
#include "src/cloud/baidu/BaiduObjUploader.h"
#include "tests/cloud/S3StyleSteps.h"
#include "tests/cloud/UploaderFixture.h"

namespace {

const char kUrl[] = "http://bk.bj.bcebos.localhost:8080";
const char kFolder[] = "my docs/\xe7\x85\xa7\xe7\x89\x87";  // "my docs/照片"
// kFolder as it appears in a request target: the blank becomes %20, each UTF-8 byte becomes %XX,
// the slash is kept, and a trailing slash joins it to the object name.
const char kFolderPath[] = "/my%20docs/%E7%85%A7%E7%89%87/";
const char kErrorObject[] = "{\"code\":\"InternalError\",\"message\":\"x\",\"requestId\":\"r\"}";

// The JSON reply to an initiate. The upload id "up/1+" holds a slash and a plus, so targets must
// carry it as up%2F1%2B while the resume file keeps it raw.
std::string Initiated(const std::string& key) {
  Json::Value reply;
  reply["bucket"] = "bk";
  reply["key"] = key;
  reply["uploadId"] = "up/1+";
  return WriteJson(reply);
}

// BOS storing what it is sent under key: parts get ETag "etag-N".
ScriptedAnswer Accept(const SentRequest& r, const std::string& key) {
  ScriptedAnswer a;
  switch (S3StepOf(r)) {
    case S3Step::Initiate: a.body = Initiated(key); break;
    case S3Step::Complete: a.body = "{\"bucket\":\"bk\",\"eTag\":\"abc-3\",\"key\":\"k\",\"location\":\"http://x/k\"}"; break;
    // The part's ETag is built from its number, so the complete body can be checked against
    // etag-1, etag-2 and so on.
    case S3Step::Part: a.headers["ETag"] = "etag-" + S3PartNumberOf(r); break;
    case S3Step::Object: a.headers["ETag"] = Md5Hex(r.body); break;
  }
  return a;
}

// The names the Authorization value signs.
std::string SignedHeaders(const SentRequest& r) {
  const std::string auth = r.header("Authorization");
  const size_t end = auth.rfind('/');
  // The Authorization value ends in ".../SIGNED-HEADERS/SIGNATURE". Taking the text between the
  // last two slashes turns ".../3600/content-length;host/ab12" into "content-length;host".
  const size_t start = auth.rfind('/', end - 1) + 1;
  return auth.substr(start, end - start);
}

class BaiduUploaderTest : public UploaderFixture {
 protected:
  // Every file defaults to kFolder on the local BOS url, so object targets start with kFolderPath.
  std::shared_ptr<cloud::ResRequest> file(const std::string& name, size_t size, const std::string& folder = kFolder) {
    return UploaderFixture::file(name, size, "bos", kUrl, folder);
  }
};

TEST_F(BaiduUploaderTest, ObjectPutOutcomes) {
  expectObjectOutcomes<baidu::BaiduObjUploader>(
      [](const SentRequest& r) { return Accept(r, ""); }, kErrorObject, [&] { return file("photo.jpg", 300000); },
      [&](const SentRequest& put, cloud::ResRequest& record) {
        EXPECT_EQ(kFolderPath + record.m_md5 + ".jpg", put.target) << "the folder, encoded as signed";
        EXPECT_EQ("image/jpeg", put.header("Content-Type"));
        EXPECT_EQ(Sha256Hex(m_bytes), put.header("x-bce-content-sha256"));
        EXPECT_EQ(0u, put.header("Authorization").find("bce-auth-v1/AKIDTEST/"));
        EXPECT_EQ("content-length;content-type;host;x-bce-content-sha256", SignedHeaders(put));
        EXPECT_FALSE(put.header("Date").empty());
      });
}

TEST_F(BaiduUploaderTest, AStopBeforeTheRunSendsNothingAndSignalsNothing) {
  // At 2 * kPart + 1 bytes the file would need three parts, so a stop before the run has more than
  // one request it could have sent.
  auto record = file("stopped.bin", 2 * kPart + 1);
  expectAStopBeforeTheRunSendsNothing<baidu::BaiduObjUploader, baidu::BaiduMultipartUploader>(
      record, [&](const SentRequest& r) { return Accept(r, record->objectKey()); });
}

TEST_F(BaiduUploaderTest, MultipartSendsInitiatePartsAndCompleteAndRemovesTheResumeFile) {
  // kPart + 1 bytes splits into a full part and a one-byte part, which gives four requests:
  // initiate, two parts, complete.
  auto record = file("two.jpg", kPart + 1);
  std::string resumeText;
  ScriptedService service([&](const SentRequest& r, int index) {
    // Index 0 is the initiate and index 1 is part 1, so reading at index 2 captures the resume
    // file after only the first part was acknowledged.
    if (index == 2) resumeText = ReadFileBytes(m_path + ".cloud.cfg");
    return Accept(r, record->objectKey());
  });
  baidu::BaiduMultipartUploader uploader;
  expectCompleted(run(uploader, record, service), 2);

  const auto sent = service.requests();
  ASSERT_EQ(4u, sent.size());
  const std::string key = kFolderPath + record->m_md5 + ".jpg";
  EXPECT_EQ("POST", sent[0].verb);
  EXPECT_EQ(key + "?uploads", sent[0].target);
  EXPECT_EQ("image/jpeg", sent[0].header("Content-Type"));
  // The initiate has no body, yet Content-Length 0 and Content-Type are still among the signed
  // headers.
  EXPECT_EQ("0", sent[0].header("Content-Length"));
  EXPECT_EQ("content-length;content-type;host", SignedHeaders(sent[0]));
  std::string stored;
  for (int n = 1; n <= 2; ++n) {
    const SentRequest& part = sent[static_cast<size_t>(n)];
    EXPECT_EQ("PUT", part.verb);
    EXPECT_EQ(key + "?partNumber=" + std::to_string(n) + "&uploadId=up%2F1%2B", part.target);
    // Parts send no Content-Type, which is why the signed list below is only content-length;host.
    EXPECT_EQ("", part.header("Content-Type"));
    EXPECT_EQ(std::to_string(part.body.size()), part.header("Content-Length"));
    EXPECT_EQ("content-length;host", SignedHeaders(part));
    stored += part.body;
  }
  EXPECT_TRUE(stored == m_bytes) << "the parts make up the file";
  EXPECT_EQ("POST", sent[3].verb);
  EXPECT_EQ(key + "?uploadId=up%2F1%2B", sent[3].target);
  EXPECT_EQ("text/plain", sent[3].header("Content-Type"));
  EXPECT_EQ("content-length;content-type;host", SignedHeaders(sent[3]));
  // The complete body lists each part's number with the ETag its PUT returned, in part order.
  EXPECT_EQ(
      "{\n\t\"parts\" : \n\t[\n"
      "\t\t{\n\t\t\t\"eTag\" : \"etag-1\",\n\t\t\t\"partNumber\" : 1\n\t\t},\n"
      "\t\t{\n\t\t\t\"eTag\" : \"etag-2\",\n\t\t\t\"partNumber\" : 2\n\t\t}\n"
      "\t]\n}\n",
      sent[3].body);

  Json::Value afterFirstPart;
  ASSERT_TRUE(ReadJson(resumeText, afterFirstPart));
  EXPECT_EQ(1, afterFirstPart["blockCur"].asInt());
  EXPECT_EQ("etag-1", afterFirstPart["blocks"][0]["etag"].asString());
  EXPECT_EQ("up/1+", afterFirstPart["uploadId"].asString());
  EXPECT_EQ(record->objectKey(), afterFirstPart["key"].asString()) << "the key with its folder";
  EXPECT_EQ(std::string::npos, resumeText.find("secret/key")) << "no secret in the resume file";
}

TEST_F(BaiduUploaderTest, EveryFailureEndsInOneErrorAndKeepsWhatWasAcknowledged) {
  // The second column is the index of the request that gets the scripted answer. The last column
  // follows what was acknowledged before the failure: 1 when part 2 fails and 2 when the complete
  // fails. It is -1 for initiate failures and for a complete answered with NoSuchUpload or
  // InvalidPart.
  const std::vector<FailureCase> cases = {
      {"initiate refused", 0, Status(500, kErrorObject), -1},
      {"initiate answered with no JSON", 0, Status(200, "OK"), -1},
      {"initiate answered with a JSON array", 0, Status(200, "[\"uploadId\"]"), -1},
      {"initiate answered with an error object", 0, Status(200, kErrorObject), -1},
      {"initiate with an upload id that is no text", 0, Status(200, "{\"uploadId\":7}"), -1},
      {"initiate of another key", 0, Status(200, Initiated("other.jpg")), -1},
      {"part 2 refused", 2, Status(500, kErrorObject), 1},
      {"part 2 without an ETag", 2, Status(200), 1},
      {"part 2 cut off", 2, Failure(HttpFailure::Send), 1},
      {"complete refused", 3, Status(500, kErrorObject), 2},
      {"complete answered with an error object", 3, Status(200, kErrorObject), 2},
      {"complete answered with nothing", 3, Status(200), 2},
      {"complete answered with no JSON", 3, Status(200, "OK"), 2},
      {"complete of an upload the service does not know", 3,
       Status(404, "{\"code\":\"NoSuchUpload\",\"message\":\"x\",\"requestId\":\"r\"}"), -1},
      {"complete naming a part the service holds under another ETag", 3,
       Status(400, "{\"code\":\"InvalidPart\",\"message\":\"x\",\"requestId\":\"r\"}"), -1},
  };
  expectEachFailure<baidu::BaiduMultipartUploader>(cases, [&] { return file("fail.jpg", kPart + 1); }, Accept);
}

TEST_F(BaiduUploaderTest, AResumeSendsOnlyWhatIsMissing) {
  auto record = file("resume.jpg", kPart + 9);
  expectAResumeSendsOnlyTheComplete<baidu::BaiduMultipartUploader>(
      record, [&](const SentRequest& r) { return Accept(r, record->objectKey()); }, 3,
      kFolderPath + record->m_md5 + ".jpg?uploadId=up%2F1%2B");
}

TEST_F(BaiduUploaderTest, AResumeFileOfAnotherFolderStartsAfresh) {
  std::vector<SentRequest> sent;
  runAfterAResumeFileOfAnotherFolder<baidu::BaiduMultipartUploader>(
      [&](const char* folder) { return file("moved.jpg", kPart + 9, folder); }, Accept, 2, sent);
  ASSERT_EQ(4u, sent.size());
  // The first request is a new initiate under the new folder, so the old upload id is not reused.
  EXPECT_EQ("/new/" + Md5Hex(m_bytes) + ".jpg?uploads", sent[0].target);
}

}  // namespace
