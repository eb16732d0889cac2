/*
 * Tests for platform::ReplaceFile and platform::EndFileReplacements. The tests require that
 * ReplaceFile swaps in the whole new content as a 0600 file. It must not follow a link planted at
 * a fixed temporary name, and it must create nothing when the folder is missing. It must also
 * remove earlier leftovers whose names match its own temporary pattern. EndFileReplacements must
 * let a write in progress finish and refuse every later replacement in that process.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/AtomicFile.h"
#include "tests/support/TempDir.h"

// The link at target + ".tmp" is planted so that a write through it would overwrite the victim;
// the victim still reading "keep" shows the temporary file was not opened through that name.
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
  // Only the permission bits are compared, so a umask cannot hide a mode other than owner read and
  // write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  // Three entries means no temporary file remains; a fourth would be a stray temporary.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
  EXPECT_EQ(entries, 3);  // target, victim, the planted link
}

TEST(AtomicFile, FailsWithoutTouchingAnythingWhenTheFolderIsMissing) {
  TempDir dir;
  // The directory stays empty, so a failed replacement also leaves no temporary file in a parent
  // it could reach.
  EXPECT_FALSE(platform::ReplaceFile(dir.file("no/such/folder/x.cfg"), "data"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(AtomicFile, TheFirstReplacementRemovesWhatAKilledRunLeftBesideIt) {
  TempDir dir;
  const std::string target = dir.file("a.bin.cloud.cfg");
  auto plant = [&](const std::string& name, mode_t mode) {
    const std::string path = dir.write(name, "{\"blockCur\":");
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  };
  // Leftovers have the target's name plus a dot and exactly six letters or digits, and mode 0600;
  // the kept files each break one of those rules.
  const std::string leftovers[] = {plant("a.bin.cloud.cfg.Ab12Cd", 0600), plant("a.bin.cloud.cfg.zz00ZZ", 0600)};
  const std::string kept[] = {
      plant("a.bin.cloud.cfg.backup", 0644),   // not private as ours are: the user's
      plant("a.bin.cloud.cfg.Ab12Cde", 0600),  // not our name
      plant("a.bin.cloud.cfg.Ab-2Cd", 0600),   // not our name
      plant("b.bin.cloud.cfg.Ab12Cd", 0600),   // another file's: swept when that one is written
      plant("a.bin.cloud.cfg.XXXXXX.txt", 0600),
  };
  const std::string victim = dir.write("victim", "keep");
  // The name matches the leftover pattern but is a link: it must survive and the victim behind it
  // must keep its bytes.
  const std::string link = dir.file("a.bin.cloud.cfg.Ln12Ln");
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);

  ASSERT_TRUE(platform::ReplaceFile(target, "{}\n"));
  for (const std::string& path : leftovers) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  for (const std::string& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFileBytes(victim), "keep");
  EXPECT_EQ(ReadFileBytes(target), "{}\n");
}

// The threadsafe style re-runs the test binary for the child. The 64 MiB content makes it likely
// that a write is under way after 50 ms. std::_Exit reports 0 only when all four checks held.
TEST(AtomicFileDeathTest, TheProgramsEndWaitsForAWriteInProgressAndRefusesLaterOnes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const std::string target = dir.file("big.cloud.cfg");
  // In a child process: the end of replacements holds for the rest of it.
  EXPECT_EXIT(
      {
        const std::string bytes(64 << 20, 'x');
        std::thread writer([&] {
          // The loop ends only when ReplaceFile returns false, which after EndFileReplacements is
          // the refusal, so the join below can finish.
          while (platform::ReplaceFile(target, bytes)) {
          }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const bool ended = platform::EndFileReplacements(10000);
        // Right after the end: nothing half written beside the target.
        int temporary = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
          temporary += e.path().filename().string() != "big.cloud.cfg";
        const bool whole = ReadFileBytes(target) == bytes;
        const bool refused = !platform::ReplaceFile(dir.file("later.cfg"), "{}") &&
                             !std::filesystem::exists(dir.file("later.cfg"));
        writer.join();
        std::_Exit(ended && temporary == 0 && whole && refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
