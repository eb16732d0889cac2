// The cloud poster's refusals before any uploader runs: what the page hears
// of a file that cannot be stored under its checksum.
#include "Network/CloudPoster.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "component/ErrorCodes.h"
#include "component/PostItem.h"
#include "component/Settings.h"
#include "foundation/Digest.h"
#include "foundation/StringUtil.h"
#include "src/cloud/ResRequest.h"
#include "tests/support/TempDir.h"

namespace {

class CloudPosterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings::instance().reset();
    auto cloud = std::make_shared<cloud::ResRequest>();
    cloud->m_name = "aws";
    cloud->m_bucket = "bk";
    // Nothing listens here: an upload that got as far as a request fails
    // with 0, like a refusal by the checksum, so those cases are told apart
    // by the host's tests, which see the service's request log.
    cloud->m_url = L"http://127.0.0.1:1";
    Settings::instance().apply([&](SettingsValues& s) { s.Cloud = cloud; });
  }
  void TearDown() override { Settings::instance().reset(); }

  // Outcomes of one upload: "complete", "error N", then "finished".
  std::vector<std::string> upload(const std::shared_ptr<PostItem>& item) {
    std::vector<std::string> out;
    CloudPoster poster;
    poster.m_sigComplete.connect([&] { out.push_back("complete"); });
    poster.m_sigError.connect([&](uint32_t code) { out.push_back("error " + std::to_string(code)); });
    poster.m_sigFinished.connect([&] { out.push_back("finished"); });
    poster.setItem(item);
    poster.setStopFlag(MakeStopFlag());
    poster.post();
    return out;
  }

  std::shared_ptr<PostItem> item(const std::string& name, const std::string& bytes, const std::string& md5) {
    auto item = std::make_shared<PostItem>();
    item->setPath(Utf8ToWide(dir.write(name, bytes)));
    item->fields["md5"] = md5;
    return item;
  }

  TempDir dir;
};

TEST_F(CloudPosterTest, AFolderFileEmptyWhenListedIsSkippedWithoutAnOutcome) {
  // The folder's check gives it no checksum: it has nothing to be stored
  // under, and it does not fail the folder either.
  EXPECT_EQ(upload(item("empty.txt", "", "")), std::vector<std::string>{"finished"});
}

TEST_F(CloudPosterTest, AFileEmptiedOrGoneSinceItsCommandIsRefusedAsEmpty) {
  for (bool gone : {false, true}) {
    SCOPED_TRACE(gone ? "gone" : "emptied");
    auto file = item("f.bin", "0123456789", Md5Hex(std::string("0123456789")));
    const std::string path = WideToUtf8(file->pathLoc);
    if (gone)
      std::filesystem::remove(path);
    else
      std::filesystem::resize_file(path, 0);
    EXPECT_EQ(upload(file), (std::vector<std::string>{"error " + std::to_string(kPostEmptyFile), "finished"}));
  }
}

TEST_F(CloudPosterTest, AChecksumThatCannotNameAnObjectIsRefused) {
  struct Case {
    const char* name;
    const char* type;
    const char* md5;
  };
  const Case cases[] = {
      {"none", "md5", ""},
      {"a path", "md5", "../../x"},
      {"seven digits", "md5", "0123456"},
      {"65 digits", "sha1", "00000000000000000000000000000000000000000000000000000000000000000"},
      {"nine digits for a CRC-32", "crc", "123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings::instance().apply([&](SettingsValues& s) { s.CryptoType = c.type; });
    EXPECT_EQ(upload(item("f.bin", "0123456789", c.md5)), (std::vector<std::string>{"error 0", "finished"}));
  }
}

}  // namespace
