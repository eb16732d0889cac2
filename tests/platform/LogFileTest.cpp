/*
 * Tests for platform::LogFile::OpenEmptied and platform::MakeLogFolder. OpenEmptied must empty an
 * existing regular file, make it 0600 and append to it. It must refuse FIFOs, folders and linked
 * files without blocking or changing them. MakeLogFolder must create private folders, accept its
 * own existing ones, and refuse files and folders owned by someone else.
 */
#include "platform/LogFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/support/TempDir.h"

namespace {

// Returns the permission bits, or 0 when stat fails, so a missing path never matches a real mode.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(LogFile, AnEarlierFileIsEmptiedMadePrivateAndAppendedTo) {
  TempDir dir;
  const std::string path = dir.write("up.log", "old content\n");
  // The file starts at 0644 so that the later 0600 check proves OpenEmptied changed the mode.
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
  // Opening a FIFO without a reader for writing would block, so returning at all shows OpenEmptied
  // did not wait.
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
  // Other names of a file: the file keeps its bytes and mode.
  const struct {
    const char* name;
    int (*link)(const char* target, const char* name);
  } links[] = {{"a symbolic link", &::symlink}, {"a hard link", &::link}};
  for (const auto& l : links) {
    SCOPED_TRACE(l.name);
    TempDir dir;
    const std::string victim = dir.write("victim", "keep me");
    // The hard link gives the victim a second name; OpenEmptied must refuse it even though it is a
    // regular file.
    ASSERT_EQ(l.link(victim.c_str(), dir.file("up.log").c_str()), 0);
    EXPECT_FALSE(platform::LogFile::OpenEmptied(dir.file("up.log")));
    EXPECT_EQ(ReadFileBytes(victim), "keep me");
    // The victim is compared with a fresh file rather than a constant, so the check holds under
    // any umask.
    EXPECT_EQ(ModeOf(victim), ModeOf(dir.write("other", "")));
  }
}

TEST(LogFile, AFifoWithAReaderIsRefusedWithoutWriting) {
  TempDir dir;
  const std::string path = dir.file("up.log");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // A non-blocking reader makes the FIFO writable, so a refusal here must come from the file type
  // and not from a would-block open.
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(platform::LogFile::OpenEmptied(path));
  char byte;
  EXPECT_EQ(read(reader, &byte, 1), 0) << "nothing was written into the FIFO";
  close(reader);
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

  // A folder of another user, such as one planted in a shared folder, is
  // not used.
  const std::string foreign = dir.path() + "/foreign";
  ASSERT_EQ(mkdir(foreign.c_str(), 0777), 0);
  ASSERT_EQ(chmod(foreign.c_str(), 0777), 0);
  // Only root can hand a folder to another uid; other users check instead against "/", which root
  // owns.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(platform::MakeLogFolder(foreign));
  } else {
    EXPECT_FALSE(platform::MakeLogFolder("/"));  // root's own
  }
}

}  // namespace
