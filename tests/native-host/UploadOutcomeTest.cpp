// How uploads end, as a page sees it: the real Skyhaul2Nat uploads to the
// local S3 peer (tests/peers/s3front.js), which misbehaves on request.
#include <gtest/gtest.h>

#include <json/value.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/Digest.h"
#include "tests/cloud/aws/S3Front.h"
#include "tests/support/HostProcess.h"
#include "tests/support/JsonValues.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBytes.h"

namespace {

using namespace std::chrono_literals;

constexpr int64_t kPart = 5242880;

bool IsFinal(const Json::Value& e) {
  const std::string name = e["name"].asString();
  return !e.isMember("id_f") && (name == "post_error" || name == "post_complete");
}

class UploadOutcomeTest : public ::testing::Test {
 protected:
  void SetUp() override { m_front = std::make_unique<S3Front>(m_dir.file("peer"), std::vector<std::string>{"bk"}); }

  void init(HostProcess& host) {
    Json::Value message;
    message["name"] = "init";
    message["config"]["Cloud"] = m_front->cloudConfig();
    host.send(message);
  }

  struct File {
    int id;
    std::string path, md5;
  };

  File makeFile(int id, const std::string& name, int64_t size) {
    const std::string bytes = TestBytes(static_cast<size_t>(size), static_cast<uint32_t>(id));
    return {id, m_dir.write(name, bytes), Md5Hex(bytes)};
  }

  void post(HostProcess& host, const File& f) {
    Json::Value message;
    message["name"] = "post_file";
    message["id"] = f.id;
    message["pathLoc"] = f.path;
    message["lenSvr"] = 0;
    message["fields"]["md5"] = f.md5;
    host.send(message);
  }

  // The item's events up to and including its final one (none: the time
  // ran out), then whatever else arrives within `after`.
  static std::vector<Json::Value> eventsOf(HostProcess& host, int id, std::chrono::milliseconds after = 0ms) {
    std::vector<Json::Value> events;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      const Json::Value e = host.readEvent(5s);
      if (e.isNull() || e["id"] != id) continue;
      events.push_back(e);
      if (IsFinal(e)) break;
    }
    for (Json::Value e; !(e = host.readEvent(after)).isNull();) {
      if (e["id"] == id) events.push_back(e);
    }
    return events;
  }

  int logged(const std::string& text) const {
    int n = 0;
    for (const auto& line : m_front->log()) n += line.find(text) != std::string::npos;
    return n;
  }

  TempDir m_dir;
  std::unique_ptr<S3Front> m_front;
};

// A reply trickled at 2 bytes a second used to hold the upload for ever.
// The program's response limit is lowered here from ten minutes to 10 s.
// It holds for every request of the run, not only the trickled one: the
// 5 MiB part before the trickled complete must be stored and answered
// within it too, which takes seconds on a busy machine.
TEST_F(UploadOutcomeTest, ATrickledAnswerEndsTheUploadAtTheResponseLimit) {
  const struct {
    const char* name;
    int64_t size;
    const char* fault;
  } cases[] = {
      {"the single PUT", 100, R"({"method":"PUT","action":"trickle","times":1})"},
      {"the complete of a multipart upload", kPart + 1,
       R"({"method":"POST","match":"uploadId=","action":"trickle","times":1})"},
  };
  HostProcess host(std::map<std::string, std::string>{{"SKYHAUL_RESPONSE_LIMIT_MS", "10000"}});
  init(host);
  int id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(m_front->addFaults(c.fault));
    const File f = makeFile(id, "trickle" + std::to_string(id) + ".bin", c.size);
    post(host, f);
    const auto events = eventsOf(host, id);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(JsonOf(events.back()), R"({"id":)" + std::to_string(id) + R"(,"name":"post_error","value":0})");
    EXPECT_EQ(logged("200-trickle"), id);
    if (c.size > kPart) {
      EXPECT_TRUE(std::filesystem::exists(f.path + ".cloud.cfg")) << "kept for a resume";
    }
    ++id;
  }
}

// A folder whose file failed ends with one "post_error" 0 after its last
// file, so the page can tell it from a folder still running.
TEST_F(UploadOutcomeTest, AFolderWithAFailedFileEndsWithOnePostError) {
  std::vector<File> files;
  for (int i = 1; i <= 3; ++i) files.push_back(makeFile(i, "tree/f" + std::to_string(i) + ".dat", 100 * i));
  ASSERT_TRUE(m_front->addFaults(R"({"match":")" + files[1].md5 + R"(","action":"500"})"));
  HostProcess host;
  init(host);
  Json::Value message;
  message["name"] = "post_folder";
  Json::Value& folder = message["folder"];
  folder["id"] = 60;
  folder["pathLoc"] = m_dir.file("tree");
  folder["lenLoc"] = 600;
  for (const File& f : files) {
    Json::Value entry;
    entry["idLoc"] = f.id;
    entry["pathLoc"] = f.path;
    entry["md5"] = f.md5;
    folder["files"].append(entry);
  }
  host.send(message);

  std::vector<std::string> outline;
  for (const auto& e : eventsOf(host, 60, 1500ms)) {
    if (e["name"] == "post_process" || e["name"] == "post_part") continue;
    outline.push_back(JsonOf(e));
  }
  EXPECT_EQ(outline, (std::vector<std::string>{
                         R"({"all":false,"id":60,"id_f":1,"lenSvrFD":0,"name":"post_complete"})",
                         R"({"all":false,"id":60,"id_f":3,"lenSvrFD":0,"name":"post_complete"})",
                         R"({"id":60,"name":"post_error","value":0})",
                     }));
}

// The extension follows the Windows shell: a blank after the last dot
// leaves the name without one, so the object is stored under its checksum
// alone.
TEST_F(UploadOutcomeTest, ABlankAfterTheLastDotLeavesTheKeyWithoutExtension) {
  const struct {
    const char* file;
    const char* ext;
  } cases[] = {{"a.jpg ", ""}, {"a.b c", ""}, {"a b.txt", ".txt"}};
  HostProcess host;
  init(host);
  int id = 70;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const File f = makeFile(id, c.file, 100 + id);
    post(host, f);
    const auto events = eventsOf(host, id);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["name"], "post_complete");
    EXPECT_EQ(logged("PUT bk /" + f.md5 + c.ext + " 200"), 1);
    std::string stored;
    EXPECT_TRUE(m_front->fetch("bk", f.md5 + c.ext, stored));
    EXPECT_EQ(stored, ReadFileBytes(f.path));
    ++id;
  }
}

}  // namespace
