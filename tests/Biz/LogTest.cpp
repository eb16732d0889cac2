/*
 * Tests the process-wide Log. It stays off until an init with true and a path. It creates its file
 * only inside the user's state folder, whatever the given path says. It keeps the first successful
 * init, and it writes whole timestamped lines from several threads. LogFolder derives that folder
 * from XDG_STATE_HOME or HOME.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <thread>

#include "src/Biz/Log.h"
#include "tests/support/TempDir.h"

// The log is one object per process, so its states are walked through in
// order in one test.
TEST(Log, TurnsOnOnceInsideTheLogFolderWithExactLines) {
  TempDir state;
  // The state folder points at the temp directory before any init, so the file lands under it.
  setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  const std::string folder = state.path() + "/skyhaul";
  Log& log = Log::instance();

  LOG_DEBUG("before init " << 1);  // off: nothing anywhere
  log.init(false, "/tmp/should-not-exist.log");
  // True with an empty path leaves the log off and creates no folder.
  log.init(true, "");
  EXPECT_EQ(access(folder.c_str(), F_OK), -1);

  // A victim file outside the folder: a page's path cannot reach it.
  const std::string victim = state.write("victim.txt", "keep me");
  // An existing log is emptied.
  state.write("skyhaul/up.log", "old content\n");
  // Only the final "up.log" is kept. The drive, "..", and victim parts do not lead out of the
  // folder, so the victim keeps its text.
  log.init(true, "C:\\Users\\x\\..\\" + victim + "/../up.log");
  log.init(true, state.path() + "/second.log");  // ignored: the log is already on
  EXPECT_EQ(ReadFileBytes(victim), "keep me");
  EXPECT_EQ(access((folder + "/second.log").c_str(), F_OK), -1);

  struct stat st {};
  ASSERT_EQ(stat((folder + "/up.log").c_str(), &st), 0);
  // The log file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  LOG_DEBUG("上传 " << std::wstring(L"\u6587\u4EF6") << " " << 42);
  std::thread a([] { for (int i = 0; i < 50; ++i) LOG_DEBUG("thread a " << i); });
  std::thread b([] { for (int i = 0; i < 50; ++i) LOG_DEBUG("thread b " << i); });
  a.join();
  b.join();

  std::ifstream in(folder + "/up.log");
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  // The first line is the log's own creation note, so the earlier "old content" is gone.
  const std::regex warn(
      R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d    - 日志创建成功 \[src/Biz/Log\.cpp:\d+\])");
  EXPECT_TRUE(std::regex_match(first, warn)) << first;
  const std::regex debug(
      R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d    - 上传 文件 42 \[tests/Biz/LogTest\.cpp:\d+\])");
  EXPECT_TRUE(std::regex_match(second, debug)) << second;
  int lines = 0;
  // Each of the 100 thread lines must match whole, so lines from the two threads must not mix
  // within one line.
  const std::regex whole(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d    - thread [ab] \d+ \[.*\])");
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(std::regex_match(line, whole)) << line;
    ++lines;
  }
  EXPECT_EQ(lines, 100);
}

// A relative XDG_STATE_HOME falls back to HOME, and an unset, empty or relative HOME yields no
// folder at all.
TEST(Log, TheFolderIsTheUsersStateFolderAndNoneWithoutAHome) {
  const struct {
    const char* name;
    const char* state;  // nullptr: unset
    const char* home;
    const char* folder;
  } cases[] = {
      {"state folder", "/s/state", "/h", "/s/state/skyhaul"},
      {"home", nullptr, "/h", "/h/.local/state/skyhaul"},
      {"a relative state folder is ignored", "rel", "/h", "/h/.local/state/skyhaul"},
      {"no home", nullptr, nullptr, ""},
      {"an empty home", "", "", ""},
      {"a relative home", nullptr, "h", ""},
  };
  // HOME is saved so that the cases can change it and it can be set again at the end.
  const std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.state ? setenv("XDG_STATE_HOME", c.state, 1) : unsetenv("XDG_STATE_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    EXPECT_EQ(Log::LogFolder(), c.folder);
  }
  setenv("HOME", savedHome.c_str(), 1);
  unsetenv("XDG_STATE_HOME");
}
