// The provider-independent model: progress texts, the part list and its
// JSON and XML forms, the initiate answer, the signing base's time texts,
// the upload timer and the provider table's choice.
#include <gtest/gtest.h>

#include <json/value.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "src/cloud/CloudBuilder.h"
#include "src/cloud/Credentials.h"
#include "src/cloud/Multipart.h"
#include "src/cloud/MultipartUploader.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/Skyhaul.h"
#include "src/cloud/SpeedResult.h"
#include "src/cloud/TimeProcess.h"
#include "src/cloud/aws/AwsMultipartUploader.h"
#include "src/cloud/aws/AwsObjectUploader.h"
#include "foundation/JsonText.h"
#include "foundation/ProgressText.h"
#include "foundation/StringUtil.h"
#include "platform/Clock.h"
#include "tests/support/TempDir.h"

namespace {

TEST(SpeedResultTest, TextsFollowTheUploaderCounters) {
  struct Case {
    const char* name;
    int64_t lenLoc, posted, speed;
    const char* percent;
    const char* time;
    const char* lenPost;
  };
  // Time left is (lenLoc - posted) / speed seconds: 500 left at 100 B/s is 5 s, one byte at 1000
  // B/s is raised to a whole second, and 991 bytes at 1 B/s is 16 min 31 s. Nothing sent or a
  // speed of 0 reads 00:00:00. 999 of 1000 reads 99%, yet 1999999999 of 2000000000 reads 100%.
  const Case cases[] = {
      {"half at 100 B/s", 1000, 500, 100, "50%", "00:00:05", "500 bytes"},
      {"last byte raised to the speed", 1000, 999, 1000, "99%", "00:00:01", "999 bytes"},
      {"a third", 3, 1, 0, "33%", "00:00:00", "1 bytes"},
      {"nothing sent", 1000, 0, 100, "0%", "00:00:00", "0bytes"},
      {"all sent", 1000, 1000, 100, "100%", "00:00:00", "1000 bytes"},
      {"just below 100 reads 100", 2000000000, 1999999999, 1, "100%", "00:00:01", "1.86 GB"},
      {"below one percent", 1000, 9, 1, "0%", "00:16:31", "9 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A bare uploader whose counters are set directly; m_speedResult reads them when asked.
    cloud::Skyhaul uploader;
    uploader.m_lenLoc = c.lenLoc;
    uploader.m_posted = c.posted;
    uploader.m_speed = c.speed;
    EXPECT_EQ(c.percent, uploader.m_speedResult->percent());
    EXPECT_EQ(c.time, uploader.m_speedResult->timeLeft());
    // lenPost shows the formatted size, except that zero bytes reads "0bytes".
    EXPECT_EQ(WideToUtf8(c.posted > 0 ? FormatByteSize(c.posted) : L"0bytes"), uploader.m_speedResult->lenPost());
    EXPECT_EQ(WideToUtf8(FormatByteSize(c.speed)) + "/s", uploader.m_speedResult->speed());
  }
}

// The edges where the uploaders' record and the posters once differed;
// both now read these texts.
TEST(ProgressTextTest, EdgesFollowOneRule) {
  struct Case {
    const char* name;
    int64_t total, done, speed;
    const char* percent;
    const char* time;
  };
  // 21474836480 - 1 bytes at 1 B/s is held at 596523:14:07, which is 2147483647 seconds.
  const Case cases[] = {
      {"no total", 0, 0, 100, "0%", "00:00:00"},
      {"done without a total", 0, 5, 100, "0%", "00:00:00"},
      {"negative count", 100, -1, 0, "0%", "00:00:00"},
      {"past the total is held at 100", 100, 150, 10, "100%", "00:00:00"},
      {"all done leaves no time", 1000, 1000, 50, "100%", "00:00:00"},
      {"negative speed", 1000, 10, -5, "1%", "00:00:00"},
      {"nothing done, a speed known", 1000, 0, 100, "0%", "00:00:10"},
      {"a crawl is held at the longest time", 21474836480LL, 1, 1, "0%", "596523:14:07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.percent, PercentText(c.done, c.total));
    EXPECT_EQ(c.time, TimeLeftText(c.total, c.done, c.speed));
  }
  // Zero and negative counts and speeds all read as zero.
  EXPECT_EQ("0bytes", LenPostText(0));
  EXPECT_EQ("0bytes", LenPostText(-3));
  EXPECT_EQ("0byte/s", SpeedText(0));
  EXPECT_EQ("0byte/s", SpeedText(-1));
}

TEST(MultipartTest, PartsAreWrittenInIndexOrder) {
  cloud::Multipart parts;
  // Parts are made out of index order on purpose; part(n) makes a part on first use and returns
  // that same one afterwards, as the next check shows.
  parts.part(3)->etag = "c";
  parts.part(1)->etag = "a&<b>";
  parts.part(2)->etag = "b";
  EXPECT_EQ(parts.part(2).get(), parts.part(2).get());
  // The XML lists parts by index and escapes &, < and > in the etag; the JSON keeps the etag as it
  // is, with an empty md5Loc.
  EXPECT_EQ(
      "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>a&amp;&lt;b&gt;</ETag></Part>"
      "<Part><PartNumber>2</PartNumber><ETag>b</ETag></Part><Part><PartNumber>3</PartNumber><ETag>c</ETag></Part>"
      "</CompleteMultipartUpload>",
      parts.toXml());
  Json::Value blocks;
  parts.toJson(blocks);
  EXPECT_EQ(
      "[{\"etag\":\"a&<b>\",\"index\":1,\"md5Loc\":\"\"},{\"etag\":\"b\",\"index\":2,\"md5Loc\":\"\"},"
      "{\"etag\":\"c\",\"index\":3,\"md5Loc\":\"\"}]\n",
      WriteJson(blocks));
  // No parts still give a well-formed, self-closing document.
  EXPECT_EQ("<CompleteMultipartUpload/>", cloud::Multipart().toXml());
}

TEST(MultipartTest, ReadingKeepsTheFirstRecordOfAnIndex) {
  Json::Value blocks;
  ASSERT_TRUE(ReadJson(R"([{"index":2,"etag":"first"},{"index":2,"etag":"second"},{"etag":"noindex"},7])", blocks));
  cloud::Multipart parts;
  parts.fromJson(blocks);
  // The second record of index 2 is dropped and 7 is skipped, leaving two parts; the record
  // without an index is read as index 1.
  ASSERT_EQ(2u, parts.size());
  EXPECT_EQ("first", parts.part(2)->etag);
  EXPECT_EQ("noindex", parts.part(1)->etag);
  cloud::Multipart none;
  // A value that is not an array gives no parts.
  none.fromJson(Json::Value("text"));
  EXPECT_EQ(0u, none.size());

  cloud::CloudResult result;
  Json::Value root;
  ASSERT_TRUE(ReadJson(R"({"key":"k"})", root));
  // Members missing from the initiate answer read as empty.
  result.fromJson(root);
  EXPECT_EQ("", result.uploadId);
  EXPECT_EQ("k", result.key);
}

TEST(CredentialsTest, TimeTextsAndHmacSha1) {
  struct Case {
    const char* name;
    std::time_t when;
    const char* date;
    const char* iso;
  };
  const Case cases[] = {
      {"leading zeros", 1704164645, "Tue, 02 Jan 2024 03:04:05 GMT", "20240102T030405Z"},
      {"just after midnight", 1704153600, "Tue, 02 Jan 2024 00:00:00 GMT", "20240102T000000Z"},
      {"leap day", 1709251199, "Thu, 29 Feb 2024 23:59:59 GMT", "20240229T235959Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock is replaced by the case's fixed time, and put back after the loop so later code
    // sees the real clock.
    platform::SetWallClockSource([&] { return c.when; });
    cloud::Credentials credentials;
    // now() and getDate() give the same date text; isoTime() is the compact UTC form.
    EXPECT_EQ(c.date, credentials.now());
    EXPECT_EQ(c.date, credentials.getDate());
    EXPECT_EQ(c.iso, credentials.isoTime());
  }
  platform::SetWallClockSource(nullptr);
  cloud::Credentials credentials;
  // RFC 2202 test case 2.
  EXPECT_EQ("7/ogkrQdA2RRlHpI4FJavBTpdNk=", credentials.sign("Jefe", "what do ya want for nothing?"));
  // The signature is the Base64 of a 20-byte HMAC-SHA1, so it is 28 characters even for an empty
  // key and text.
  EXPECT_EQ(28u, credentials.sign("", "").size());
}

TEST(SameTextTest, ComparesCodeUnitsWithSignedBytes) {
  struct Case {
    const char* name;
    std::wstring wide;
    std::string narrow;
    bool same;
  };
  // Each wide code unit is held against one narrow byte read as a signed char, so no byte above
  // 0x7F can match; the UTF-8 bytes of é are negative.
  const Case cases[] = {
      {"identical ASCII", L"http://bk.s3.x.localhost:9", "http://bk.s3.x.localhost:9", true},
      {"letter case differs", L"http://BK.s3", "http://bk.s3", false},
      {"lengths differ", L"http://a", "http://ab", false},
      {"non-ASCII never matches", L"http://\u00e9", "http://\xc3\xa9", false},
      {"both empty", L"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.same, cloud::SameText(c.wide, c.narrow));
  }
}

TEST(TimeProcessTest, TicksWhenQuietAndStopsAtOnce) {
  cloud::TimeProcess timer;
  std::atomic<int> ticks{0};
  timer.m_sigTick.connect([&] { ticks++; });
  // The last activity is set 5 s in the past, so the timer finds the upload quiet at once.
  timer.m_lastActivity = platform::TickCount() - 5000;
  timer.start();
  // Waits up to 200 × 5 ms, one second, for the first tick.
  for (int i = 0; i < 200 && ticks.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(ticks.load(), 1);
  auto before = std::chrono::steady_clock::now();
  timer.stop();
  EXPECT_FALSE(timer.running());
  // stop() must return within 500 ms with the timer no longer running.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
}

TEST(CloudBuilderTest, ChoosesByNameAndSize) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* provider;
    int64_t size;
    const char* expected;  // "object", "multipart" or "" for none
  };
  // Files of up to 5242880 bytes go up in one request and larger ones in parts; provider names
  // match only as written, so "Aws" gives no uploader.
  const Case cases[] = {
      {"aws at the threshold", "aws", 5242880, "object"},
      {"aws above it", "aws", 5242881, "multipart"},
      {"empty file", "aws", 0, "object"},
      {"missing file counts as empty", "aws", -1, "object"},
      {"name in upper case", "Aws", 10, ""},
      {"unknown name", "s3", 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file(std::string(c.name) + ".bin");
    // A size of -1 creates no file, so the builder meets a missing file and treats it as empty.
    if (c.size >= 0) {
      std::ofstream(path).close();
      std::filesystem::resize_file(path, c.size);
    }
    auto request = std::make_shared<cloud::ResRequest>();
    request->m_name = c.provider;
    request->setLocalFile(Utf8ToWide(path));
    std::shared_ptr<cloud::Skyhaul> uploader = cloud::CloudBuilder().build(request);
    // "other" marks an uploader of neither aws kind; no case expects it.
    std::string kind = !uploader ? ""
                       : std::dynamic_pointer_cast<aws::AwsMultipartUploader>(uploader) ? "multipart"
                       : std::dynamic_pointer_cast<aws::AwsObjectUploader>(uploader)    ? "object"
                                                                                         : "other";
    EXPECT_EQ(c.expected, kind);
  }
}

}  // namespace
