#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/AtomicFile.h"
#include "tests/support/TempDir.h"

TEST(AtomicFile, ReplacesWholeAsAPrivateFileAndLeavesNothingBehind) {
  TempDir dir;
  const std::string target = dir.write("a.bin.cloud.cfg", "old");
  // A link planted where a fixed temporary name would have been.
  const std::string victim = dir.write("victim", "keep");
  ASSERT_EQ(symlink(victim.c_str(), (target + ".tmp").c_str()), 0);

  ASSERT_TRUE(platform::ReplaceFile(target, "{\"new\":1}\n"));
  EXPECT_EQ(ReadFileBytes(target), "{\"new\":1}\n");
  EXPECT_EQ(ReadFileBytes(victim), "keep");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
  EXPECT_EQ(entries, 3);  // target, victim, the planted link
}

TEST(AtomicFile, FailsWithoutTouchingAnythingWhenTheFolderIsMissing) {
  TempDir dir;
  EXPECT_FALSE(platform::ReplaceFile(dir.file("no/such/folder/x.cfg"), "data"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
