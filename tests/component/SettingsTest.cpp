/*
 * Checks the process-wide Settings singleton: reset() restores the default values, and a
 * configuration written through apply() reaches concurrent snapshot() readers either whole or not
 * at all. Each test calls reset() first because the singleton's state outlives a test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "src/cloud/RequestFactory.h"
#include "src/cloud/ResRequest.h"
#include "component/Settings.h"

namespace {

TEST(Settings, StartsWithTheDefaults) {
  Settings::instance().reset();
  const SettingsValues v = Settings::instance().snapshot();
  EXPECT_EQ(v.EncodeType, "");
  EXPECT_EQ(v.CryptoType, "");
  EXPECT_EQ(v.UrlPost, L"");
  EXPECT_EQ(v.Cookie, "");
  EXPECT_EQ(v.RangeSize, 1048576);
  EXPECT_EQ(v.MaxFileSize, 21474836480LL);
  EXPECT_EQ(v.FileSizeLimit, 0);
  EXPECT_FALSE(v.Cloud);
  EXPECT_FALSE(Settings::instance().getCloud());
}

// A job that starts while a configuration is applied sees all of it or
// none of it.
TEST(Settings, ReadersNeverSeeAHalfAppliedConfiguration) {
  Settings& settings = Settings::instance();
  settings.reset();
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!done) {
        const SettingsValues v = settings.snapshot();
        const std::string name = v.Cloud ? v.Cloud->m_name : "";
        // A sha1 snapshot must carry the qcloud record applied with it. Any other snapshot must
        // carry no record (the reset state) or the aws one, so "md5" paired with "qcloud" counts
        // as torn.
        if (v.CryptoType == "sha1" ? name != "qcloud" : !name.empty() && name != "aws") ++torn;
        (void)settings.cryptoType();
        (void)settings.getCloud();
      }
    });
  }
  const cloud::RequestFactory factory;
  for (int i = 0; i < 2000; ++i) {
    const bool qcloud = i % 2 == 0;
    auto record = factory.create(qcloud ? "qcloud" : "aws");
    record->m_name = qcloud ? "qcloud" : "aws";
    settings.apply([&](SettingsValues& s) {
      s.CryptoType = qcloud ? "sha1" : "md5";
      s.Cloud = record;
    });
    // Set outside apply(). The last pass sets 1999, which is checked once the readers have
    // stopped.
    settings.setFileSizeLimit(i);
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(settings.fileSizeLimit(), 1999);
  settings.reset();
}

}  // namespace
