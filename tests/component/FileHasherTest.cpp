/*
 * Tests the file hasher through a helper that runs it on a temporary file, collects each progress
 * report and digest it signals, and keeps run's own result. The cases check three things. Progress
 * comes as one report per 1 MiB step with truncated percents. The digest matches what the md5sum
 * and sha1sum tools print, or a known CRC-32 check value. Missing, empty, special, stopped and
 * shrinking files end without a digest.
 */
#include "component/FileHasher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/StringUtil.h"
#include "tests/component/TestFiles.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int64_t kStep = 1048576;    // 16 x 65536
// kView is ten steps, so a file of exactly that size yields ten reports at 10, 20 and so on up to
// 100 percent.
constexpr int64_t kView = 10485760;   // 160 x 65536

// One progress signal: the percent, the bytes hashed in this step, and the running total hashed so
// far.
struct Report {
  int percent;
  int bytes;
  int64_t hashed;
};

struct HashRun {
  bool ok = false;
  std::vector<Report> reports;
  std::vector<std::string> digests;
};

// The handlers capture run and hasher by reference, so they must fire before run returns, and the
// tests' counts rely on that. The stop flag is set on the hasher before run. onReport is called
// inside each progress signal after the report is stored, so it can stop the run or change the
// file partway through.
HashRun HashFile(const std::string& path, const std::string& algorithm, StopFlag stop = MakeStopFlag(),
             std::function<void(FileHasher&, const Report&)> onReport = nullptr) {
  HashRun run;
  FileHasher hasher;
  hasher.m_stop = stop;
  hasher.m_sigProgress.connect([&](int percent, int bytes, int64_t hashed) {
    run.reports.push_back({percent, bytes, hashed});
    if (onReport) onReport(hasher, run.reports.back());
  });
  hasher.m_sigDone.connect([&](const std::string& digest) { run.digests.push_back(digest); });
  // ok is kept apart from the signals because a run can succeed and still send no digest.
  run.ok = hasher.run(Utf8ToWide(path), algorithm);
  return run;
}

TEST(FileHasher, ReportsEveryStepWithTruncatedPercentsThenTheDigest) {
  TempDir dir;
  // Expected percents: bytes hashed over size x 100, truncated.
  const struct {
    const char* name;
    int64_t size;
    std::vector<int> percents;
  } cases[] = {
      {"one byte", 1, {100}},
      {"ten bytes", 10, {100}},
      {"exactly one step", kStep, {100}},
      {"one step and a byte", kStep + 1, {99, 100}},
      {"three steps and an odd tail", 3 * kStep + 12345, {33, 66, 99, 100}},
      {"exactly one view", kView, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
      {"one view and a byte", kView + 1, {9, 19, 29, 39, 49, 59, 69, 79, 89, 99, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("f.bin", TestBytes(static_cast<size_t>(c.size)));
    const HashRun run = HashFile(path, "md5");
    EXPECT_TRUE(run.ok);
    ASSERT_EQ(run.reports.size(), c.percents.size());
    int64_t hashed = 0;
    for (size_t i = 0; i < run.reports.size(); ++i) {
      // Each step hashes at most kStep bytes, so the last one takes the tail. For 3 x kStep +
      // 12345 the bytes are 1048576 three times, then 12345. For one step and a byte, the first
      // percent is 1048576 x 100 / 1048577 = 99.99, read as 99.
      const int64_t bytes = std::min<int64_t>(kStep, c.size - hashed);
      hashed += bytes;
      EXPECT_EQ(run.reports[i].percent, c.percents[i]) << "report " << i;
      EXPECT_EQ(run.reports[i].bytes, bytes) << "report " << i;
      EXPECT_EQ(run.reports[i].hashed, hashed) << "report " << i;
    }
    ASSERT_EQ(run.digests.size(), 1u);
    // The digest must equal what the md5sum tool prints for the same file.
    EXPECT_EQ(run.digests[0], ToolDigest("md5sum", path));
  }
}

TEST(FileHasher, UsesTheNamedChecksum) {
  TempDir dir;
  // The nine digits: CRC-32 check value CBF43926 (zlib), MD5 and SHA-1 as
  // md5sum and sha1sum give them.
  const std::string digits = dir.write("digits", "123456789");
  // 2 x kStep + 7 bytes spans three steps, so the digest has to carry its state across reads.
  const std::string big = dir.write("big", TestBytes(static_cast<size_t>(2 * kStep + 7)));
  const struct {
    const char* algorithm;
    std::string path;
    std::string digest;
  } cases[] = {
      {"", digits, "25f9e794323b453885f5181f1b624d0b"},
      {"md5", digits, "25f9e794323b453885f5181f1b624d0b"},
      {"sha256", digits, "25f9e794323b453885f5181f1b624d0b"},
      {"SHA1", digits, "f7c3bc1d808e04732adf679965ccc34ca7ae3441"},
      {"crc", digits, "CBF43926"},
      {"md5", big, ToolDigest("md5sum", big)},
      {"sha1", big, ToolDigest("sha1sum", big)},
  };
  // The empty name and sha256 both give the MD5 digest, so names the hasher does not take fall
  // back to MD5. SHA1 in capitals is read as SHA-1, and crc gives the CRC-32 in upper-case hex.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("algorithm '") + c.algorithm + "'");
    const HashRun run = HashFile(c.path, c.algorithm);
    EXPECT_TRUE(run.ok);
    ASSERT_EQ(run.digests.size(), 1u);
    EXPECT_EQ(run.digests[0], c.digest);
  }
}

TEST(FileHasher, MissingEmptyAndSpecialFilesFailWithoutAnySignal) {
  TempDir dir;
  const std::string empty = dir.write("empty", "");
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A missing path, an empty file, a folder and a FIFO each make run return false before any
  // progress or digest signal.
  for (const std::string& path : {dir.file("missing"), empty, dir.path(), fifo}) {
    SCOPED_TRACE(path);
    const HashRun run = HashFile(path, "md5");
    EXPECT_FALSE(run.ok);
    EXPECT_TRUE(run.reports.empty());
    EXPECT_TRUE(run.digests.empty());
  }
}

TEST(FileHasher, AStopEndsTheRunWithoutFurtherReportsOrDigest) {
  TempDir dir;
  const std::string path = dir.write("f.bin", TestBytes(static_cast<size_t>(kView + 3 * kStep)));
  StopFlag stop = MakeStopFlag();
  // The flag is shared, so storing true from the first report's callback is seen by the hasher,
  // which hashes no further step. A stopped run still returns true, with one report and no digest.
  const HashRun run = HashFile(path, "md5", stop, [&](FileHasher&, const Report&) { stop->store(true); });
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.reports.size(), 1u);
  EXPECT_TRUE(run.digests.empty());

  // Stopped before it began: nothing at all, and no failure.
  const HashRun before = HashFile(path, "md5", stop);
  EXPECT_TRUE(before.ok);
  EXPECT_TRUE(before.reports.empty());
  EXPECT_TRUE(before.digests.empty());
}

TEST(FileHasher, AFileThatShrinksWhileReadFailsWithoutDigest) {
  TempDir dir;
  const std::string path = dir.write("f.bin", TestBytes(static_cast<size_t>(kView + 5)));
  bool truncated = false;
  const HashRun run = HashFile(path, "md5", MakeStopFlag(), [&](FileHasher&, const Report&) {
    // Shrinks the file to one byte after the first 1 MiB step; truncated keeps later reports from
    // resizing again. The next read comes up short, so run returns false and sends no digest.
    if (!truncated) std::filesystem::resize_file(path, 1);
    truncated = true;
  });
  EXPECT_FALSE(run.ok);
  EXPECT_TRUE(run.digests.empty());
}

}  // namespace
