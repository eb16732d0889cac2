/*
 * Drives the "init" command through a command host and checks what each configuration message
 * leaves in the host's dialog state and in the process-wide Settings record. TestHost registers
 * the commands, feeds raw message text to dispatch and keeps any events it sends. Capture reads
 * the host fields and one Settings snapshot into a State, and ExpectState compares two States.
 * Most cases first apply kFull, so a later message's effect shows against values that are away
 * from their defaults.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "src/Biz/Log.h"
#include "Controls/CommandHost.h"
#include "Controls/FileFilter.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/qcloud/QCloudRequest.h"
#include "component/Settings.h"
#include "foundation/JsonText.h"

namespace {

// Using-declarations expose the protected dialog fields so Capture can read them; registerCommands
// in the constructor is what lets run dispatch "init".
class TestHost : public CommandHost {
 public:
  TestHost() { registerCommands(); }
  // Records events instead of delivering them; every test here expects "init" to send none.
  void send(const Json::Value& event) override { sent.push_back(event); }
  void run(const std::string& text) { dispatch(text); }

  using CommandHost::m_allowMultiSelect;
  using CommandHost::m_filesLimit;
  using CommandHost::m_filter;
  using CommandHost::m_initDir;
  std::vector<Json::Value> sent;
};

// The literal holds 14 characters ("All Files", NUL, "*.*", NUL); a length of 15 also takes the
// literal's own terminating NUL, so the list ends in two NULs, as a fresh host's filter does.
const std::wstring kAllFiles(L"All Files\0*.*\0", 15);

// What a configuration leaves behind: the host's dialog state and the
// settings record.
struct State {
  bool allowMultiSelect;
  std::wstring filter;
  std::wstring initDir;
  int filesLimit;
  std::string cryptoType;  // the checksum that jobs use
  std::string encodeType;
  int64_t fileSizeLimit;
  int rangeSize;
  std::string cookie;
  std::wstring urlPost;
  std::string cloudName;  // "-" for no record
};

// The settings fields all come from a single snapshot value, while the host fields are read
// directly; with no storage request the cloud name becomes "-".
State Capture(const TestHost& host) {
  const SettingsValues s = Settings::instance().snapshot();
  return {host.m_allowMultiSelect, host.m_filter,      host.m_initDir,    host.m_filesLimit,
          s.checksumName(),        s.EncodeType,       s.FileSizeLimit,   s.RangeSize,
          s.Cookie,                s.UrlPost,          s.Cloud ? s.Cloud->m_name : "-"};
}

// Each field is checked on its own, so a failure names the field that differs.
void ExpectState(const State& got, const State& want) {
  EXPECT_EQ(got.allowMultiSelect, want.allowMultiSelect);
  EXPECT_EQ(got.filter, want.filter);
  EXPECT_EQ(got.initDir, want.initDir);
  EXPECT_EQ(got.filesLimit, want.filesLimit);
  EXPECT_EQ(got.cryptoType, want.cryptoType);
  EXPECT_EQ(got.encodeType, want.encodeType);
  EXPECT_EQ(got.fileSizeLimit, want.fileSizeLimit);
  EXPECT_EQ(got.rangeSize, want.rangeSize);
  EXPECT_EQ(got.cookie, want.cookie);
  EXPECT_EQ(got.urlPost, want.urlPost);
  EXPECT_EQ(got.cloudName, want.cloudName);
}

// Everything set away from its default, with an "aws" storage request.
const char kFull[] = R"({"name":"init","config":{"FileFilter":"jpg,png","AllowMultiSelect":false,
    "InitDir":"/home/u","FilesLimit":"7","FileSizeLimit":"1000","CryptoType":"crc",
    "RangeSize":"4096","Cookie":"c=1","UrlPost":"http://127.0.0.1/up","EncodeType":"gbk",
    "Cloud":{"name":"aws","bucket":"b","sk":"S"}}})";

class ConfigCommand : public ::testing::Test {
 protected:
  // Settings is a singleton shared by every test, so resetting on both sides keeps one test's
  // configuration from reaching the next.
  void SetUp() override { Settings::instance().reset(); }
  void TearDown() override { Settings::instance().reset(); }
};

TEST_F(ConfigCommand, WhatEachInitResetsOrKeeps) {
  // This is kFull once applied: the filter is the built list for "jpg,png", the numeric texts
  // become numbers and the storage request is named "aws".
  const State full = {false, BuildFileFilter(L"jpg,png"), L"/home/u", 7, "crc", "gbk", 1000, 4096,
                      "c=1", L"http://127.0.0.1/up", "aws"};
  // After a reset and before any "init", the checksum and encoding names are empty and the size
  // limit is 0. These differ from what an "init" with any key puts back: "md5", "utf-8" and
  // 21474836480.
  const State defaults = {true, kAllFiles, L"", 0, "", "", 0, 1048576, "", L"", "-"};
  // A non-empty object config resets the "always" keys. The filter is kept when absent or "*", and
  // an empty filter is built from the empty text. The folder is kept when absent or empty, and the
  // request when Cloud is absent or {}. The files limit returns to 0 when absent or "x", but an
  // empty value keeps it. "12abc" reads as 12. An unreadable value, even after a readable one,
  // makes the whole message apply nothing, while an unreadable Cloud name only keeps the old
  // request. The name "qcloud" overrides CryptoType with "sha1".
  const struct {
    const char* name;
    const char* message;
    State want;
  } cases[] = {
      {"empty config changes nothing", R"({"name":"init","config":{}})", full},
      {"no config", R"({"name":"init"})", full},
      {"config not an object", R"({"name":"init","config":"Debug"})", full},
      {"config an array", R"({"name":"init","config":[{"Debug":true}]})", full},
      // "always" keys back to their defaults; filter, folder and storage
      // request kept; the files limit back to 0.
      {"one key resets the rest", R"({"name":"init","config":{"Debug":false}})",
       {true, full.filter, L"/home/u", 0, "md5", "utf-8", 21474836480LL, 1048576, "", L"", "aws"}},
      {"filter * and empty folder keep theirs",
       R"({"name":"init","config":{"FileFilter":"*","InitDir":"","FilesLimit":""}})",
       {true, full.filter, L"/home/u", 7, "md5", "utf-8", 21474836480LL, 1048576, "", L"", "aws"}},
      {"empty filter builds from the empty text", R"({"name":"init","config":{"FileFilter":""}})",
       {true, BuildFileFilter(L""), L"/home/u", 0, "md5", "utf-8", 21474836480LL, 1048576, "", L"",
        "aws"}},
      {"numbers are read as their text",
       R"({"name":"init","config":{"FilesLimit":5,"FileSizeLimit":-3,"RangeSize":"12abc"}})",
       {true, full.filter, L"/home/u", 5, "md5", "utf-8", -3, 12, "", L"", "aws"}},
      {"a limit without digits gives 0", R"({"name":"init","config":{"FilesLimit":"x"}})",
       {true, full.filter, L"/home/u", 0, "md5", "utf-8", 21474836480LL, 1048576, "", L"", "aws"}},
      {"unreadable value applies nothing",
       R"({"name":"init","config":{"AllowMultiSelect":"yes","CryptoType":"sha1"}})", full},
      {"unreadable late value applies nothing",
       R"({"name":"init","config":{"CryptoType":"sha1","EncodeType":["utf-8"]}})", full},
      {"empty Cloud keeps the request", R"({"name":"init","config":{"Cloud":{}}})",
       {true, full.filter, L"/home/u", 0, "md5", "utf-8", 21474836480LL, 1048576, "", L"", "aws"}},
      {"qcloud forces SHA-1",
       R"({"name":"init","config":{"CryptoType":"crc","Cloud":{"name":"qcloud"}}})",
       {true, full.filter, L"/home/u", 0, "sha1", "utf-8", 21474836480LL, 1048576, "", L"",
        "qcloud"}},
      {"unreadable Cloud name keeps the request, the rest applies",
       R"({"name":"init","config":{"CryptoType":"sha1","Cloud":{"name":[1]}}})",
       {true, full.filter, L"/home/u", 0, "sha1", "utf-8", 21474836480LL, 1048576, "", L"", "aws"}},
      {"unknown provider is stored",
       R"({"name":"init","config":{"Cloud":{"name":"s3"}}})",
       {true, full.filter, L"/home/u", 0, "md5", "utf-8", 21474836480LL, 1048576, "", L"", "s3"}},
  };
  // Each case starts from a reset and a new host, checks the defaults, then applies kFull and
  // checks it took, so every message is measured against the same full state.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings::instance().reset();
    TestHost host;
    ExpectState(Capture(host), defaults);
    host.run(kFull);
    ExpectState(Capture(host), full);
    host.run(c.message);
    ExpectState(Capture(host), c.want);
    // "init" sends the page nothing, whether or not its message applied.
    EXPECT_TRUE(host.sent.empty());
  }
}

// getCloud is compared by pointer, so the later config without Cloud is shown to neither rebuild
// nor replace the record.
TEST_F(ConfigCommand, TheQCloudRecordIsKeptByALaterInitWithoutCloud) {
  TestHost host;
  host.run(R"({"name":"init","config":{"CryptoType":"md5","Cloud":{"name":"qcloud","appid":"125"}}})");
  auto record = Settings::instance().getCloud();
  ASSERT_TRUE(record);
  // typeid of the dereferenced record gives its dynamic type, so this checks that the name
  // "qcloud" built the derived request that reads "appid".
  EXPECT_EQ(typeid(*record), typeid(qcloud::QCloudRequest));
  EXPECT_EQ(dynamic_cast<qcloud::QCloudRequest&>(*record).m_appid, "125");

  host.run(R"({"name":"init","config":{"Debug":false}})");
  EXPECT_EQ(Settings::instance().getCloud(), record);  // the same record, kept
}

// The hosts that apply every "init" (the control, the plug-in) must not let
// a later message's CryptoType undo the checksum that the configured
// provider names its objects by.
TEST_F(ConfigCommand, TheForcedChecksumFollowsTheConfiguredProvider) {
  // "qcloud" holds the checksum at "sha1" and "upyun" holds it at "md5", whatever CryptoType later
  // messages carry. An empty Cloud or an unreadable provider name keeps the provider. Only a
  // readable message naming another provider hands the choice back to the page's CryptoType: "aws"
  // gives "crc" and the unknown "s3" gives "sha1". A message with an unreadable value applies
  // nothing, so the earlier "crc" stands.
  const struct {
    const char* name;
    std::vector<std::string> messages;
    std::string checksum;  // what jobs use after the last message
  } cases[] = {
      {"COS, then CryptoType alone",
       {R"({"name":"init","config":{"CryptoType":"md5","Cloud":{"name":"qcloud"}}})",
        R"({"name":"init","config":{"CryptoType":"md5"}})"},
       "sha1"},
      {"COS, then a config without CryptoType",
       {R"({"name":"init","config":{"Cloud":{"name":"qcloud"}}})", R"({"name":"init","config":{"Debug":false}})"},
       "sha1"},
      {"Upyun, then CryptoType alone",
       {R"({"name":"init","config":{"CryptoType":"sha1","Cloud":{"name":"upyun"}}})",
        R"({"name":"init","config":{"CryptoType":"crc"}})"},
       "md5"},
      {"Upyun, then an empty Cloud keeps it",
       {R"({"name":"init","config":{"Cloud":{"name":"upyun"}}})",
        R"({"name":"init","config":{"CryptoType":"sha1","Cloud":{}}})"},
       "md5"},
      {"COS, then an unreadable provider name keeps it",
       {R"({"name":"init","config":{"Cloud":{"name":"qcloud"}}})",
        R"({"name":"init","config":{"CryptoType":"crc","Cloud":{"name":[1]}}})"},
       "sha1"},
      {"COS, then a provider of the page's choice",
       {R"({"name":"init","config":{"Cloud":{"name":"qcloud"}}})",
        R"({"name":"init","config":{"CryptoType":"crc","Cloud":{"name":"aws"}}})"},
       "crc"},
      {"the page's choice, then COS in a message of its own",
       {R"({"name":"init","config":{"CryptoType":"crc","Cloud":{"name":"aws"}}})",
        R"({"name":"init","config":{"Cloud":{"name":"qcloud"}}})"},
       "sha1"},
      {"Upyun, then an unknown provider",
       {R"({"name":"init","config":{"Cloud":{"name":"upyun"}}})",
        R"({"name":"init","config":{"CryptoType":"sha1","Cloud":{"name":"s3"}}})"},
       "sha1"},
      {"an unreadable value applies nothing",
       {R"({"name":"init","config":{"CryptoType":"crc","Cloud":{"name":"aws"}}})",
        R"({"name":"init","config":{"CryptoType":"sha1","Cloud":{"name":"qcloud"},"Debug":"yes"}})"},
       "crc"},
  };
  // Messages go in order to one host after a reset; the live cryptoType() and a fresh snapshot's
  // checksumName() must both show the final checksum.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings::instance().reset();
    TestHost host;
    for (const auto& message : c.messages) host.run(message);
    EXPECT_EQ(Settings::instance().cryptoType(), c.checksum);
    EXPECT_EQ(Settings::instance().snapshot().checksumName(), c.checksum);
  }
}

// Each member of the Cloud object lands in the record field of the same name; only the url is kept
// as wide text.
TEST_F(ConfigCommand, StorageRequestReadsTheCloudObject) {
  TestHost host;
  host.run(R"({"name":"init","config":{"Cloud":{"name":"aliyun","bucket":"bk","region":"r",
      "ak":"A","sk":"S","url":"http://127.0.0.1:1/","folder":"up"}}})");
  const auto record = Settings::instance().getCloud();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->m_name, "aliyun");
  EXPECT_EQ(record->m_bucket, "bk");
  EXPECT_EQ(record->m_region, "r");
  EXPECT_EQ(record->m_ak, "A");
  EXPECT_EQ(record->m_sk, "S");
  EXPECT_EQ(record->m_url, L"http://127.0.0.1:1/");
  EXPECT_EQ(record->m_folder, "up");

  // A later request replaces the record as a whole; the old one is unchanged.
  host.run(R"({"name":"init","config":{"Cloud":{"name":"aws"}}})");
  // record still points at the old object, so it keeps "bk", while the new record, built from a
  // Cloud with only a name, has an empty bucket.
  EXPECT_EQ(record->m_bucket, "bk");
  EXPECT_EQ(Settings::instance().getCloud()->m_bucket, "");
}

TEST_F(ConfigCommand, DebugLogNeedsBothSwitchAndFile) {
  // Either half alone leaves the log off (the log, once on, stays on for the
  // process, so only the refusals are tested here).
  for (const char* message : {R"({"name":"init","config":{"Debug":true,"LogFile":""}})",
                              R"({"name":"init","config":{"Debug":true}})",
                              R"({"name":"init","config":{"Debug":false,"LogFile":"x.log"}})",
                              R"({"name":"init","config":{"LogFile":"x.log"}})"}) {
    SCOPED_TRACE(message);
    TestHost host;
    host.run(message);
    // All cases share one logger, so a case that turned the debug level on would also fail each
    // case after it.
    EXPECT_FALSE(Log::instance().logger().isEnabledFor(log4cplus::DEBUG_LOG_LEVEL));
  }
}

}  // namespace
