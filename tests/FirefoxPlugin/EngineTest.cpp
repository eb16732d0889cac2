// npSkyhaul2 in a real NPAPI engine: QtWebKit on a private Xvfb loads the
// built library from QTWEBKIT_PLUGIN_PATH, and a page (engine_page.py)
// drives a whole session to the local S3 peer from its JavaScript. The
// stored object is fetched back and compared with the file; the engine's
// standard output holds only the plug-in's one line.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/Digest.h"
#include "tests/cloud/aws/S3Front.h"
#include "tests/desktop/DesktopSession.h"
#include "tests/support/JsonValues.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBytes.h"

namespace {

using namespace std::chrono_literals;

constexpr size_t kPart = 5242880;

// The names of the page's events for one item, in arrival order; with
// stopMark, also the page's note of when it sent "stop_file".
std::vector<std::string> NamesFor(const Json::Value& events, int id, bool stopMark = false) {
  std::vector<std::string> names;
  for (const auto& e : events) {
    const std::string name = e["name"].asString();
    if (e["id"].asInt() == id || (stopMark && name == "page_sent_stop_file")) names.push_back(name);
  }
  return names;
}

int Count(const std::vector<std::string>& names, const std::string& name) {
  int n = 0;
  for (const auto& s : names) n += s == name;
  return n;
}

TEST(RealEngine, PageDrivesAWholeSessionThroughThePlugin) {
  TempDir dir;
  const std::string bytes1 = TestBytes(kPart + 2 * 1048576, 1);  // two parts
  const std::string bytes2 = TestBytes(4 * kPart, 2);            // stopped in its second part
  const std::string file1 = dir.write("first.bin", bytes1);
  const std::string file2 = dir.write("second.bin", bytes2);
  const std::string md5_1 = Md5Hex(bytes1);
  const std::string md5_2 = Md5Hex(bytes2);

  // The second file's second part is held for a second, so its stop lands
  // mid-upload; unstopped, the upload would end well before the page does.
  S3Front front(dir.file("peer"), {"bk"},
                {R"({"match":")" + md5_2 + R"(.bin?partNumber=2&","action":"slow","delayMs":1000,"times":1})"});
  DesktopSession x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";

  // The engine loads every library of its plug-in folder: the built one alone.
  const std::string plugins = dir.file("plugins");
  std::filesystem::create_directory(plugins);
  std::filesystem::copy_file(NPSKYHAUL2_PATH, plugins + "/npSkyhaul2.so");
  const std::string home = dir.file("home");
  std::filesystem::create_directory(home);

  Json::Value session;
  session["config"]["Cloud"] = front.cloudConfig();
  session["file1"] = file1;
  session["file2"] = file2;
  session["md5_2"] = md5_2;
  const std::string sessionFile = dir.write("session.json", JsonOf(session));
  const std::string resultsFile = dir.file("results.json");

  auto env = x.environment(home);
  env["QTWEBKIT_PLUGIN_PATH"] = plugins;
  env["QT_QPA_PLATFORM"] = "xcb";
  ChildProcess engine({"/usr/bin/python3", SKYHAUL_SOURCE_DIR "/tests/FirefoxPlugin/engine_page.py", "--session",
                       sessionFile, "--results", resultsFile, "--timeout", "90"},
                      env, {.pipeOutput = true, .gentleStop = true});
  // Its standard output ends when it exits.
  const std::string out = engine.readOutput(150s);
  EXPECT_EQ(0, engine.wait(20s)) << "the page did not finish cleanly";
  EXPECT_EQ("ScriptablePluginObject default method called!\n", out);

  ASSERT_TRUE(std::filesystem::exists(resultsFile));
  const Json::Value results = Parse(ReadFileBytes(resultsFile));
  EXPECT_FALSE(results["timedOut"].asBool());
  EXPECT_EQ(0u, results["errors"].size()) << JsonOf(results["errors"]);
  EXPECT_EQ("default method return val", results["defaultReturn"].asString());
  EXPECT_EQ("undefined", results["recvMessageRead"].asString());

  const Json::Value& events = results["events"];
  ASSERT_TRUE(events.isArray() && events.size() > 0) << JsonOf(results);
  const Json::Value& listed = events[0];
  EXPECT_EQ("open_files", listed["name"].asString());
  EXPECT_EQ(file1, listed["files"][0]["pathLoc"].asString());
  EXPECT_EQ(static_cast<Json::Int64>(bytes1.size()), listed["files"][0]["lenLoc"].asInt64());

  const std::vector<std::string> first = NamesFor(events, 1);
  ASSERT_FALSE(first.empty());
  EXPECT_GE(Count(first, "md5_process"), 1);
  EXPECT_EQ(1, Count(first, "md5_complete"));
  EXPECT_GE(Count(first, "post_process"), 1);
  EXPECT_EQ(2, Count(first, "post_part"));
  EXPECT_EQ("post_complete", first.back());
  for (const auto& e : events) {
    if (e["name"].asString() == "md5_complete") {
      EXPECT_EQ(md5_1, e["md5"].asString());
    }
  }
  std::string stored;
  ASSERT_TRUE(front.fetch("bk", md5_1 + ".bin", stored));
  EXPECT_EQ(bytes1.size(), stored.size());
  EXPECT_TRUE(stored == bytes1) << "the stored object differs from the file";

  // The stopped upload: nothing after the stop but what was already
  // underway, never a completion or an error, and no object.
  const std::vector<std::string> second = NamesFor(events, 2, true);
  ASSERT_EQ(1, Count(second, "page_sent_stop_file")) << JsonOf(events);
  EXPECT_EQ(0, Count(second, "post_complete"));
  EXPECT_EQ(0, Count(second, "post_error"));
  EXPECT_FALSE(front.fetch("bk", md5_2 + ".bin", stored));
  for (const auto& line : front.log()) {
    EXPECT_EQ(std::string::npos, line.find(md5_2 + ".bin?partNumber=3")) << "sent after the stop: " << line;
  }
}

}  // namespace
