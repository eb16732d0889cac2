// Whole sessions through the control library as a page runs them: the
// configuration, a file taken by path, its checksum and its upload in parts
// to the local S3 peer (s3rver behind a front that checks every Signature
// V4), and a checksum of a file larger than 4 GiB (the 32-bit build reads
// sizes and offsets in 64 bits).
#include <gtest/gtest.h>

#include <json/value.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/Digest.h"
#include "platform/com/Apartment.h"
#include "tests/Controls/activex/ControlHarness.h"
#include "tests/cloud/aws/S3Front.h"
#include "tests/support/JsonValues.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBytes.h"

namespace {

class ControlUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    m_bridge = static_cast<IDispatch*>(ControlLibrary::instance().create(CLSID_PageBridge, IID_IDispatch));
    ASSERT_TRUE(m_bridge);
    m_page = new PageFunction();
    ASSERT_EQ(S_OK, PutCallback(m_bridge, m_page));
  }
  void TearDown() override {
    if (m_bridge) m_bridge->Release();
    if (m_page) m_page->Release();
    EXPECT_EQ(S_OK, ControlLibrary::instance().DllCanUnloadNow());
    CoUninitialize();
  }

  void post(const Json::Value& message) { ASSERT_EQ(S_OK, CallMethod(m_bridge, u"postMessage", JsonOf(message))); }

  // The first event named name (or an error event) after index from.
  Json::Value waitFor(const std::string& name, size_t from, int seconds) {
    Json::Value found;
    size_t next = from;
    PumpUntil(
        [&] {
          const auto texts = m_page->texts();
          for (; next < texts.size(); ++next) {
            Json::Value e = Parse(texts[next]);
            const std::string n = e["name"].asString();
            if (n == name || n == "md5_error" || n == "post_error") {
              found = e;
              return true;
            }
          }
          return false;
        },
        seconds * 1000);
    return found;
  }

  // "add_file" of path.
  void addFile(const std::string& path) {
    Json::Value add;
    add["name"] = "add_file";
    add["pathLoc"] = path;
    post(add);
  }

  // "check_file" of path as id: the "md5_complete" among the page's texts
  // from index from on, waited for up to seconds.
  Json::Value checkFile(int id, const std::string& path, size_t from, int seconds) {
    Json::Value check;
    check["name"] = "check_file";
    check["id"] = id;
    check["pathLoc"] = path;
    post(check);
    return waitFor("md5_complete", from, seconds);
  }

  TempDir m_dir;
  IDispatch* m_bridge = nullptr;
  PageFunction* m_page = nullptr;
};

TEST_F(ControlUploadTest, AFileGoesUpInPartsToTheS3Peer) {
  S3Front front(m_dir.file("peer"), {"bk"});
  Json::Value init;
  init["name"] = "init";
  init["config"]["Cloud"] = front.cloudConfig();
  post(init);

  const std::string bytes = TestBytes(12 << 20, 7);
  const std::string path = m_dir.write("photo.bin", bytes);
  addFile(path);
  ASSERT_EQ(1u, m_page->texts().size());
  EXPECT_EQ(12 << 20, Parse(m_page->texts()[0])["files"][0]["lenLoc"].asInt());

  const Json::Value checked = checkFile(1, path, 0, 30);
  ASSERT_EQ("md5_complete", checked["name"].asString()) << JsonOf(checked);
  const std::string md5 = checked["md5"].asString();
  EXPECT_EQ(Md5Hex(bytes), md5);

  Json::Value upload;
  upload["name"] = "post_file";
  upload["id"] = 1;
  upload["pathLoc"] = path;
  upload["lenSvr"] = 0;
  upload["fields"]["md5"] = md5;
  const size_t from = m_page->texts().size();
  post(upload);
  const Json::Value done = waitFor("post_complete", from, 120);
  ASSERT_EQ("post_complete", done["name"].asString()) << JsonOf(done);
  size_t parts = 0;
  for (const std::string& text : m_page->texts()) parts += Parse(text)["name"].asString() == "post_part";
  EXPECT_EQ(3u, parts);
  for (const auto& call : m_page->calls()) EXPECT_EQ(std::this_thread::get_id(), call.thread);

  std::string stored;
  ASSERT_TRUE(front.fetch("bk", md5 + ".bin", stored));
  EXPECT_TRUE(stored == bytes) << "the stored object differs from the file";
}

TEST_F(ControlUploadTest, AFileAbove4GiBIsCheckedWhole) {
  // A 64-bit build has no narrower offsets to trip over; the check costs
  // half a minute, so it runs where it proves something.
  if (sizeof(void*) == 8) GTEST_SKIP() << "for the 32-bit build";
  // Sparse: 4 GiB and 1 MiB of zeros. Its MD5 was computed with coreutils:
  // head -c 4296015872 /dev/zero | md5sum
  constexpr int64_t kSize = 4296015872LL;
  const std::string path = m_dir.file("sparse.bin");
  { std::ofstream(path).put('\0'); }
  std::filesystem::resize_file(path, kSize);

  addFile(path);
  ASSERT_EQ(1u, m_page->texts().size());
  EXPECT_EQ(kSize, Parse(m_page->texts()[0])["files"][0]["lenLoc"].asInt64());

  const Json::Value checked = checkFile(2, path, 1, 300);
  ASSERT_EQ("md5_complete", checked["name"].asString()) << JsonOf(checked);
  EXPECT_EQ("bb5f534251d9b95ad40b14d16f88f709", checked["md5"].asString());
}

}  // namespace
