#include "platform/LogFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/support/TempDir.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(LogFile, AnEarlierFileIsEmptiedMadePrivateAndAppendedTo) {
  TempDir dir;
  const std::string path = dir.write("up.log", "old content\n");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  auto file = platform::LogFile::OpenEmptied(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_TRUE(file->append("one\n"));
  EXPECT_TRUE(file->append("two\n"));
  EXPECT_EQ(ReadFileBytes(path), "one\ntwo\n");
  file->close();
  EXPECT_FALSE(file->append("three\n"));

  auto fresh = platform::LogFile::OpenEmptied(dir.file("new.log"));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(ModeOf(dir.file("new.log")), 0600u);
}

TEST(LogFile, AnythingButARegularFileIsRefusedUntouchedAndWithoutWaiting) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&, const std::string& path)> plant;
  };
  const Case cases[] = {
      {"a FIFO nobody reads", [](const TempDir&, const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"a folder", [](const TempDir&, const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("up.log");
    c.plant(dir, path);
    EXPECT_FALSE(platform::LogFile::OpenEmptied(path));
  }
  // A link to another file: the file keeps its bytes and mode.
  TempDir dir;
  const std::string victim = dir.write("victim", "keep me");
  ASSERT_EQ(symlink(victim.c_str(), dir.file("up.log").c_str()), 0);
  EXPECT_FALSE(platform::LogFile::OpenEmptied(dir.file("up.log")));
  EXPECT_EQ(ReadFileBytes(victim), "keep me");
  EXPECT_EQ(ModeOf(victim), ModeOf(dir.write("other", "")));
}

TEST(LogFile, MakeLogFolderMakesPrivateFoldersOnce) {
  TempDir dir;
  const std::string folder = dir.path() + "/state/skyhaul";
  EXPECT_TRUE(platform::MakeLogFolder(folder));
  EXPECT_EQ(ModeOf(dir.path() + "/state"), 0700u);
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_TRUE(platform::MakeLogFolder(folder)) << "an existing folder is fine";
  dir.write("file", "x");
  EXPECT_FALSE(platform::MakeLogFolder(dir.file("file")));
  EXPECT_FALSE(platform::MakeLogFolder(dir.file("file") + "/below"));
}

}  // namespace
