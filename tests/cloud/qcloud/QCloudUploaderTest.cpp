// The COS uploaders against a scripted service (no network): the form
// requests they send, byte for byte, and their outcome for every kind of
// reply, failure and stop, at a pinned clock.
#include <gtest/gtest.h>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "foundation/Digest.h"
#include "foundation/HttpHeader.h"
#include "foundation/StringUtil.h"
#include "platform/Clock.h"
#include "src/Biz/Log.h"
#include "src/cloud/SpeedResult.h"
#include "src/cloud/qcloud/QCloudCredentials.h"
#include "src/cloud/qcloud/QCloudMultipartUploader.h"
#include "src/cloud/qcloud/QCloudObjUploader.h"
#include "src/cloud/qcloud/QCloudRequest.h"
#include "tests/cloud/UploaderFixture.h"

namespace {

// Slice size the scripted init reply announces as slice_size; the offsets and slice counts below
// are multiples of it.
constexpr int kSlice = 524288;
// The wall-clock time SetUp pins; signatures carry it as t= and kNow + 7200 (1700007200) as e=.
constexpr std::time_t kNow = 1700000000;

// Computes the hex SHA-1 of bytes through a heap copy viewed as a BufferView of the same length.
// It gives the record's m_md5 and the expected sha form field.
std::string Sha1Of(const std::string& bytes) {
  char* copy = new char[bytes.size() + 1];
  BufferView<char> view(copy, static_cast<int>(bytes.size()));
  bytes.copy(copy, bytes.size());
  return Sha1Hex(view);
}

// The parts of a form body by name (the file part's bytes for a file).
std::map<std::string, std::string> Form(const std::string& body) {
  std::map<std::string, std::string> fields;
  const std::string delimiter = std::string("--") + kMultipartBoundary + "\r\n";
  const std::string nameAt = "name=\"";
  size_t at = 0;
  // Walks each "--boundary\r\n" delimiter. The name comes from the quoted name= attribute, and the
  // value runs from the first blank line after the delimiter to the next "\r\n--boundary". The
  // closing "--boundary--" does not match the delimiter, so the loop stops there. A repeated name
  // keeps its last value.
  while ((at = body.find(delimiter, at)) != std::string::npos) {
    at += delimiter.size();
    const size_t nameStart = body.find(nameAt, at) + nameAt.size();
    const std::string name = body.substr(nameStart, body.find('"', nameStart) - nameStart);
    // The first blank line after the delimiter ends the part's headers; for the file part it also
    // skips the filename, Content-Type and Content-Transfer-Encoding lines.
    const size_t value = body.find("\r\n\r\n", at) + 4;
    const size_t end = body.find(std::string("\r\n--") + kMultipartBoundary, value);
    fields[name] = body.substr(value, end - value);
    // Resuming at the next part's leading CRLF still finds that part's delimiter, because the
    // search looks for "--boundary\r\n".
    at = end;
  }
  return fields;
}

std::string SignedTextOf(const SentRequest& r) {
  std::string raw;
  // Base64-decodes the Authorization header and drops its first 20 bytes, leaving the plain text
  // that was signed (a=...&b=...). A decoded value of 20 bytes or fewer yields an empty string, so
  // the prefix checks on it fail.
  CryptoPP::StringSource(r.header("Authorization"), true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(raw)));
  return raw.size() > 20 ? raw.substr(20) : std::string();
}

ScriptedAnswer Json(int status, const std::string& body) {
  ScriptedAnswer a;
  a.status = status;
  a.body = body;
  return a;
}

// A service that stores what it is sent.
ScriptedAnswer Accept(const SentRequest& r) {
  // Answers by the form's op and session fields. A one-request upload gets a resource_path, and a
  // slice init (no session) opens session s-1 at offset 0 with a 524288-byte slice size. A slice
  // gets back its own offset.
  const auto form = Form(r.body);
  if (form.at("op") == "upload") return Json(200, R"({"code":0,"message":"SUCCESS","data":{"resource_path":"/x"}})");
  if (form.count("session") == 0)
    return Json(200, R"({"code":0,"message":"SUCCESS","data":{"session":"s-1","offset":0,"slice_size":524288}})");
  return Json(200, R"({"code":0,"message":"SUCCESS","data":{"session":"s-1","offset":)" + form.at("offset") + "}}");
}

// The init carries no session field and every slice does, which is what tells them apart.
bool IsSlice(const SentRequest& r) { return Form(r.body).count("session") > 0; }

class QCloudUploaderTest : public UploaderFixture {
 protected:
  // Pins the wall clock to kNow so that the e= and t= fields of every signature are fixed.
  void SetUp() override { platform::SetWallClockSource([] { return kNow; }); }
  void TearDown() override { platform::SetWallClockSource(nullptr); }

  // A local file of size bytes and the record of its upload.
  std::shared_ptr<qcloud::QCloudRequest> file(const std::string& name, size_t size) {
    // localFile writes a file of size bytes, whose content the tests compare with m_bytes, and
    // returns its record, aimed at the local COS url.
    auto record = localFile<qcloud::QCloudRequest>(name, size, "qcloud", "http://cos.localhost:9000");
    record->m_appid = "1250000000";
    record->m_folder = "docs";
    // The content's SHA-1 hex goes into m_md5, and the init and one-request forms send it as their
    // sha field.
    record->m_md5 = Sha1Of(m_bytes);
    record->m_checksumType = "sha1";  // COS names its objects by their SHA-1
    return record;
  }

  // The path every request of the file goes to.
  std::string filePath(const std::shared_ptr<cloud::ResRequest>& record) const {
    // Uses the same appid and folder that file() sets, with bk as the bucket that the signed text
    // also names (b=bk).
    return "/files/v1/1250000000/bk/docs/" + record->key();
  }
};

TEST_F(QCloudUploaderTest, OneRequestSendsTheSignedForm) {
  // 300000 bytes, which is under one 524288-byte slice, sent whole by the object uploader.
  auto record = file("one.txt", 300000);
  ScriptedService service([](const SentRequest& r, int) { return Accept(r); });
  qcloud::QCloudObjUploader uploader;
  const Outcome out = run(uploader, record, service);
  EXPECT_EQ(1, out.complete);
  EXPECT_EQ(0, out.error);
  // getPosted counts file bytes, not the form body, which is larger by its part headers and
  // boundaries.
  EXPECT_EQ(300000, uploader.getPosted()) << "the count stops at the file size";

  const auto sent = service.requests();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("POST", sent[0].verb);
  EXPECT_EQ("http://cos.localhost:9000", sent[0].url);
  EXPECT_EQ(filePath(record), sent[0].target);
  const std::string boundary = kMultipartBoundary;
  EXPECT_EQ("multipart/form-data; boundary=" + boundary, sent[0].header("Content-Type"));
  // Content-Length must equal the body actually sent, boundaries included.
  EXPECT_EQ(std::to_string(sent[0].body.size()), sent[0].header("Content-Length"));
  // Only the file key names the part; the folder is in the path alone.
  const std::string expected = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"op\"\r\n\r\nupload\r\n" +
                               "--" + boundary + "\r\nContent-Disposition: form-data; name=\"sha\"\r\n\r\n" +
                               Sha1Of(m_bytes) + "\r\n" + "--" + boundary +
                               "\r\nContent-Disposition: form-data; name=\"filecontent\"; filename=\"" +
                               record->key() + "\"\r\nContent-Type: application/octet-stream\r\n" +
                               "Content-Transfer-Encoding: binary\r\n\r\n" + m_bytes + "\r\n--" + boundary + "--\r\n";
  // EXPECT_TRUE with == reports only the message on failure, whereas EXPECT_EQ would print both
  // 300000-byte strings.
  EXPECT_TRUE(expected == sent[0].body) << "the form body differs";

  const std::string text = SignedTextOf(sent[0]);
  // The signed text must start with appid, bucket, access key, expiry kNow + 7200 and kNow, in
  // that order; only r= varies between requests.
  EXPECT_EQ(0u, text.find("a=1250000000&b=bk&k=AKIDTEST&e=1700007200&t=1700000000&r=")) << text;
  const size_t at = text.find("&r=") + 3;
  // The random r is read up to the next '&' so that signAt can rebuild the whole header from the
  // same inputs and compare it byte for byte.
  const uint32_t r = static_cast<uint32_t>(std::stoul(text.substr(at, text.find('&', at) - at)));
  EXPECT_EQ(qcloud::QCloudCredentials::signAt(*record, kNow, r), sent[0].header("Authorization"));
}

TEST_F(QCloudUploaderTest, OneRequestOutcomes) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    int complete;
  };
  // Success needs code 0, as a number or a numeric string, or -4018 under status 200 or 400. A
  // blank before the number, a fraction, an object, an array body, or -4018 under 500 each count
  // as failure.
  const Case cases[] = {
      {"200 code 0", Json(200, R"({"code":0,"message":"SUCCESS"})"), 1},
      {"200 code \"0\"", Json(200, R"({"code":"0"})"), 1},
      {"200 with an error code", Json(200, R"({"code":-70,"message":"ERROR"})"), 0},
      {"200 without a code", Json(200, R"({"message":"SUCCESS"})"), 0},
      {"200 not JSON", Json(200, "OK"), 0},
      {"200 an array", Json(200, "[0]"), 0},
      {"200 code an object", Json(200, R"({"code":{}})"), 0},
      {"200 code a fraction", Json(200, R"({"code":0.5})"), 0},
      {"200 already stored", Json(200, R"({"code":-4018})"), 1},
      {"400 already stored", Json(400, R"({"code":-4018,"message":"ERROR_PROXY_FILE_EXIST"})"), 1},
      {"400 already stored, as text", Json(400, R"({"code":"-4018"})"), 1},
      {"400 another code", Json(400, R"({"code":-4017})"), 0},
      {"400 code with a blank", Json(400, R"({"code":" -4018"})"), 0},
      {"400 not JSON", Json(400, "<html>"), 0},
      {"400 code an array", Json(400, R"({"code":[-4018]})"), 0},
      {"400 an array", Json(400, R"([{"code":-4018}])"), 0},
      {"403", Json(403, R"({"code":-97})"), 0},
      {"500 already stored", Json(500, R"({"code":-4018})"), 0},
      {"no connection", Failure(HttpFailure::Connect), 0},
      {"connection cut", Failure(HttpFailure::Receive), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = file("one.bin", 1000);
    ScriptedService service([&](const SentRequest&, int) { return c.answer; });
    qcloud::QCloudObjUploader uploader;
    const Outcome out = run(uploader, record, service);
    EXPECT_EQ(c.complete, out.complete);
    EXPECT_EQ(1 - c.complete, out.error);
    // One request in every case: there is no retry after a failure or after an already-stored
    // reply.
    EXPECT_EQ(1u, service.requests().size());
  }
}

TEST_F(QCloudUploaderTest, SlicesCarryTheSessionAndTheirOffsets) {
  // 0x400001 is 4194305 bytes: eight full 524288-byte slices and one slice of a single byte, so 9
  // slices follow the init.
  auto record = file("big.bin", 0x400001);
  ScriptedService service([](const SentRequest& r, int) { return Accept(r); });
  qcloud::QCloudMultipartUploader uploader;
  const Outcome out = run(uploader, record, service);
  EXPECT_EQ(1, out.complete);
  EXPECT_EQ(0, out.error);
  EXPECT_EQ(0, out.parts) << "slices are not reported as parts";
  EXPECT_FALSE(out.progressBeyondPart);
  // lenSvr ends at the file size, with every byte acknowledged.
  EXPECT_EQ(0x400001, uploader.getLenSvr());

  const auto sent = service.requests();
  ASSERT_EQ(10u, sent.size()) << "the init and 9 slices";
  const std::map<std::string, std::string> init = Form(sent[0].body);
  // Compared as a whole map, so the init carries exactly these four fields, with no session and no
  // file content.
  const std::map<std::string, std::string> initExpected = {
      {"op", "upload_slice"}, {"sha", record->m_md5}, {"filesize", "4194305"}, {"slice_size", "524288"}};
  EXPECT_EQ(initExpected, init);
  std::string stored;
  std::set<std::string> signatures;
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ("POST", sent[i].verb);
    EXPECT_EQ(filePath(record), sent[i].target);
    // Every request is signed, the init too; with the clock pinned, the text can differ only in r.
    EXPECT_EQ(0u, SignedTextOf(sent[i]).find("a=1250000000&b=bk&k=AKIDTEST&e=1700007200&t=1700000000&r="));
    signatures.insert(sent[i].header("Authorization"));
    // Index 0 is the init. Slice i starts at (i - 1) * kSlice; for example, the ninth starts at 8
    // * 524288 = 4194304.
    if (i == 0) continue;
    const auto slice = Form(sent[i].body);
    EXPECT_EQ("upload_slice", slice.at("op"));
    EXPECT_EQ("s-1", slice.at("session"));
    EXPECT_EQ(std::to_string((i - 1) * kSlice), slice.at("offset"));
    EXPECT_NE(std::string::npos, sent[i].body.find("filename=\"" + record->key() + "\""));
    // Joining the slice contents in request order must rebuild the file, so the slices go out in
    // offset order with no gap or overlap.
    stored += slice.at("filecontent");
  }
  EXPECT_EQ(1u, Form(sent[9].body).at("filecontent").size()) << "the last slice holds the last byte";
  EXPECT_TRUE(stored == m_bytes) << "the slices make up the file";
  // Ten distinct Authorization values for ten requests: each request gets a new r instead of
  // reusing the init's header.
  EXPECT_EQ(sent.size(), signatures.size()) << "every request is signed afresh";
}

TEST_F(QCloudUploaderTest, TheInitReplyDecidesWhereTheSlicesStart) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    int complete;
    int firstSlice;  // index of the first slice sent; -1: none
  };
  // 1572964 bytes: slices 0 to 2 are full and slice 3 holds 100 bytes.
  const size_t size = 3 * kSlice + 100;  // 4 slices
  auto withData = [](const std::string& data) { return Json(200, R"({"code":0,"message":"SUCCESS","data":)" + data + "}"); };
  // The held offset is rounded down to a slice, so 1048577 still starts at slice 2 and 1572963
  // (size - 1) at slice 3. An offset equal to the size completes with no slice, and one past it
  // fails. The session must be a non-empty string and the offset a non-negative integer. Unlike
  // the object uploader, -4018 under 500 also completes here.
  const Case cases[] = {
      {"a new session", withData(R"({"session":"s-1","offset":0})"), 1, 0},
      {"no offset", withData(R"({"session":"s-1"})"), 1, 0},
      {"two slices held", withData(R"({"session":"s-1","offset":1048576})"), 1, 2},
      {"two slices and one byte held", withData(R"({"session":"s-1","offset":1048577})"), 1, 2},
      {"all but the last byte held", withData(R"({"session":"s-1","offset":1572963})"), 1, 3},
      {"every byte held", withData(R"({"session":"s-1","offset":1572964})"), 1, -1},
      {"offset beyond the file", withData(R"({"session":"s-1","offset":1572965})"), 0, -1},
      {"negative offset", withData(R"({"session":"s-1","offset":-1})"), 0, -1},
      {"offset as text", withData(R"({"session":"s-1","offset":"1048576"})"), 0, -1},
      {"fractional offset", withData(R"({"session":"s-1","offset":1.5})"), 0, -1},
      {"no session", withData(R"({"offset":0})"), 0, -1},
      {"empty session", withData(R"({"session":"","offset":0})"), 0, -1},
      {"session a number", withData(R"({"session":7,"offset":0})"), 0, -1},
      {"session an object", withData(R"({"session":{},"offset":0})"), 0, -1},
      {"data an array", withData(R"([{"session":"s-1"}])"), 0, -1},
      {"no data", Json(200, R"({"code":0})"), 0, -1},
      {"not JSON", Json(200, "OK"), 0, -1},
      {"an array", Json(200, "[]"), 0, -1},
      {"200 with an error code", Json(200, R"({"code":-1,"data":{"session":"s-1","offset":0}})"), 0, -1},
      {"200 without a code", Json(200, R"({"data":{"session":"s-1","offset":0}})"), 0, -1},
      {"200 already stored", Json(200, R"({"code":-4018})"), 1, -1},
      {"400 already stored", Json(400, R"({"code":-4018,"message":"ERROR_PROXY_FILE_EXIST"})"), 1, -1},
      {"400 already stored, as text", Json(400, R"({"code":"-4018"})"), 1, -1},
      {"500 already stored", Json(500, R"({"code":-4018})"), 1, -1},
      {"400 another code", Json(400, R"({"code":-4017})"), 0, -1},
      {"500 without a body", Json(500, ""), 0, -1},
      {"no connection", Failure(HttpFailure::Connect), 0, -1},
      {"connection cut", Failure(HttpFailure::Receive), 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = file("init.bin", size);
    int64_t lenSvrAtFirstSlice = -1;
    // Declared before the service so that its lambda can read the uploader's lenSvr.
    qcloud::QCloudMultipartUploader uploader;
    ScriptedService service([&](const SentRequest& r, int index) {
      if (index == 0) return c.answer;
      // Read when the first slice request arrives, before any slice is acknowledged.
      if (index == 1) lenSvrAtFirstSlice = uploader.getLenSvr();
      return Accept(r);
    });
    const Outcome out = run(uploader, record, service);
    EXPECT_EQ(c.complete, out.complete);
    EXPECT_EQ(1 - c.complete, out.error);
    const auto sent = service.requests();
    if (c.firstSlice < 0) {
      EXPECT_EQ(1u, sent.size()) << "no slice";
      continue;
    }
    // The init plus the remaining slices; firstSlice 2 gives 1 + 4 - 2 = 3 requests.
    ASSERT_EQ(static_cast<size_t>(1 + 4 - c.firstSlice), sent.size());
    EXPECT_EQ(std::to_string(c.firstSlice * kSlice), Form(sent[1].body).at("offset"));
    // lenSvr already equals the held bytes rounded down to a slice before any slice goes out; for
    // firstSlice 2 that is 2 * 524288 = 1048576.
    EXPECT_EQ(static_cast<int64_t>(c.firstSlice) * kSlice, lenSvrAtFirstSlice) << "confirmed before the slices";
    EXPECT_EQ(static_cast<int64_t>(size), uploader.getLenSvr());
  }
}

TEST_F(QCloudUploaderTest, AFailingSliceEndsTheRunWithOneError) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
  };
  // Index 3 is the third slice of a 4-slice file. Even -4018 under 400, which completes an init,
  // fails a slice.
  const Case cases[] = {
      {"500", Json(500, R"({"code":-1})")},
      {"200 with an error code", Json(200, R"({"code":-3,"message":"ERROR"})")},
      {"200 without a code", Json(200, R"({"data":{"offset":1048576}})")},
      {"200 not JSON", Json(200, "OK")},
      {"200 empty", Json(200, "")},
      {"200 code as a word", Json(200, R"({"code":"zero"})")},
      {"400 already stored", Json(400, R"({"code":-4018})")},
      {"connection cut while sending", Failure(HttpFailure::Send)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = file("fail.bin", 4 * kSlice);
    ScriptedService service([&](const SentRequest& r, int index) { return index == 3 ? c.answer : Accept(r); });
    qcloud::QCloudMultipartUploader uploader;
    const Outcome out = run(uploader, record, service);
    EXPECT_EQ(0, out.complete);
    EXPECT_EQ(1, out.error);
    EXPECT_EQ(4u, service.requests().size()) << "no slice after the failing third";
    // Only the first two slices were acknowledged: 2 * 524288 = 1048576.
    EXPECT_EQ(2 * kSlice, uploader.getLenSvr());
  }
}

TEST_F(QCloudUploaderTest, AStopEndsTheRunWithoutASignal) {
  struct Case {
    const char* name;
    int stopAt;  // the request during which "stop_file" arrives; -1: before the run
    size_t sent;
  };
  // stopAt counts requests from the init at 0. The request being answered when the stop arrives is
  // still counted, and no request follows it.
  const Case cases[] = {{"before the run", -1, 0}, {"during the init", 0, 1}, {"during slice 2", 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = file("stop.bin", 4 * kSlice);
    // Raised before the run only in the -1 case; the other cases raise it inside the handler.
    m_stop->store(c.stopAt < 0);
    ScriptedService service([&](const SentRequest& r, int index) {
      if (index == c.stopAt) m_stop->store(true);
      return Accept(r);
    });
    qcloud::QCloudMultipartUploader uploader;
    const Outcome out = run(uploader, record, service);
    // A stopped run signals neither complete nor error.
    EXPECT_EQ(0, out.complete + out.error);
    EXPECT_EQ(c.sent, service.requests().size()) << "no request after the stop";
  }
  auto record = file("stop.txt", 100);
  // The object uploader likewise sends nothing when stopped before its run.
  m_stop->store(true);
  ScriptedService service([](const SentRequest& r, int) { return Accept(r); });
  qcloud::QCloudObjUploader uploader;
  EXPECT_EQ(0, run(uploader, record, service).complete);
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(QCloudUploaderTest, AFileThatShrinksFailsWithoutAShortSlice) {
  auto record = file("shrinks.bin", 4 * kSlice);
  ScriptedService service([&](const SentRequest& r, int index) {
    // While the init is being answered, the file is cut from 4 slices to 786432 bytes (1.5
    // slices). The run must then fail, and the 262144-byte remainder must never go out as a slice.
    if (index == 0) std::filesystem::resize_file(m_path, kSlice + kSlice / 2);
    return Accept(r);
  });
  qcloud::QCloudMultipartUploader uploader;
  const Outcome out = run(uploader, record, service);
  EXPECT_EQ(0, out.complete);
  EXPECT_EQ(1, out.error);
  for (const SentRequest& r : service.requests()) {
    // IsSlice skips the init, and every slice that went out must hold a full 524288 bytes.
    if (IsSlice(r)) {
      EXPECT_EQ(static_cast<size_t>(kSlice), Form(r.body).at("filecontent").size());
    }
  }
}

TEST_F(QCloudUploaderTest, TheDebugLogHoldsNoSecret) {
  // Points XDG_STATE_HOME into the test's directory before the log is opened, and the log file is
  // then read back from Log::LogFolder().
  setenv("XDG_STATE_HOME", m_dir.path().c_str(), 1);
  Log::instance().init(true, "qcloud.log");
  std::vector<std::string> authorizations;
  // 1000 bytes go through the object uploader, and 2 * 524288 + 1 through the multipart one (init
  // plus three slices).
  for (size_t size : {size_t{1000}, size_t{2 * kSlice + 1}}) {
    auto record = file("logged.bin", size);
    ScriptedService service([](const SentRequest& r, int) { return Accept(r); });
    std::unique_ptr<cloud::Skyhaul> uploader;
    if (size == 1000)
      uploader = std::make_unique<qcloud::QCloudObjUploader>();
    else
      uploader = std::make_unique<qcloud::QCloudMultipartUploader>();
    EXPECT_EQ(1, run(*uploader, record, service).complete);
    for (const SentRequest& r : service.requests()) authorizations.push_back(r.header("Authorization"));
  }
  const std::string log = ReadFileBytes(Log::LogFolder() + "/qcloud.log");
  // Each uploader's marker text shows that both runs wrote to this log.
  EXPECT_NE(std::string::npos, log.find("Object对象上传模式"));
  EXPECT_NE(std::string::npos, log.find("开始发送块数据"));
  EXPECT_EQ(std::string::npos, log.find("secret/key"));
  for (const std::string& value : authorizations) {
    ASSERT_FALSE(value.empty());
    // A 27-character prefix of each Authorization value must not appear in the log.
    EXPECT_EQ(std::string::npos, log.find(value.substr(0, 27))) << "an Authorization value in the log";
  }
}

}  // namespace
