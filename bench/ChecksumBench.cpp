// Hashes a 1 GiB file with MD5, SHA-1 and CRC-32 the way the checksum job
// does (views of 160 x granularity bytes read through MapFile, fed to
// DataCrypto in steps of 16 x granularity) and sets the speed beside
// md5sum, sha1sum and cksum on the same file in the same run.
//
//   ChecksumBench [size in MiB, default 1024] [folder, default $TMPDIR or /tmp]
//
// The file is written with non-zero pseudo-random bytes (no holes), read
// once to warm the page cache, and removed at the end. Each figure is the
// best of three runs.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "foundation/DataCrypto.h"
#include "foundation/MapFile.h"
#include "foundation/StringUtil.h"

namespace {

// The checksum job's loop: one view buffer, fed in steps.
std::string HashLikeTheChecksumJob(const std::string& path, const std::string& algorithm, int64_t* hashed) {
  Brevak::IO::MapFile file;
  file.open(Utf8ToWide(path));
  const int64_t g = file.allocationGranularity();
  const int view = static_cast<int>(160 * g);
  const int64_t step = 16 * g;
  std::vector<char> buffer(static_cast<size_t>(view) + 1, 0);
  std::shared_ptr<DataCrypto> crypto(DataCrypto::create(algorithm));
  *hashed = 0;
  for (;;) {
    int64_t n = file.read(buffer.data(), view);
    if (n <= 0) break;
    for (int64_t fed = 0; fed < n; fed += step) {
      int64_t len = std::min(step, n - fed);
      crypto->update(buffer.data() + fed, static_cast<size_t>(len));
      *hashed += len;
    }
  }
  file.close();
  return crypto->hexDigest();
}

template <typename F>
double Best(F run) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto start = BenchClock::now();
    run();
    best = std::min(best, SecondsSince(start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
  std::string folder = argc > 2 ? argv[2] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  if (mib <= 0) {
    std::fprintf(stderr, "size must be positive\n");
    return 2;
  }
  const int64_t size = mib * 1024 * 1024;
  std::string pattern = folder + "/checksum-bench-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    std::perror("mkstemp");
    return 1;
  }
  close(fd);
  const std::string path(name.data());
  if (!MakeBenchFile(path, size)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    unlink(path.c_str());
    return 1;
  }
  int64_t hashed = 0;
  HashLikeTheChecksumJob(path, "crc", &hashed);  // warms the page cache

  struct Row {
    const char* algorithm;
    const char* tool;
  } rows[] = {{"md5", "md5sum"}, {"sha1", "sha1sum"}, {"crc", "cksum"}};
  const double mb = static_cast<double>(size) / 1e6;
  std::printf("ChecksumBench: %lld MiB file, best of 3, MB/s (1 MB = 10^6 bytes)\n", static_cast<long long>(mib));
  std::printf("%-6s %10s %10s %10s %8s  %s\n", "algo", "ours", "tool", "tool MB/s", "ratio", "digest");
  double md5Speed = 0, crcSpeed = 0;
  int failures = 0;
  for (const Row& r : rows) {
    std::string ours, theirs;
    double t = Best([&] { ours = HashLikeTheChecksumJob(path, r.algorithm, &hashed); });
    double tt = Best([&] { theirs = ToolDigest(r.tool, path); });
    if (hashed != size) ++failures;
    const char* check = "";
    if (std::string(r.algorithm) != "crc") check = ours == theirs ? "matches the tool" : "DIFFERS from the tool";
    if (*check == 'D') ++failures;
    double speed = mb / t, toolSpeed = mb / tt;
    if (std::string(r.algorithm) == "md5") md5Speed = speed;
    if (std::string(r.algorithm) == "crc") crcSpeed = speed;
    std::printf("%-6s %10.1f %10s %10.1f %8.2f  %s %s\n", r.algorithm, speed, r.tool, toolSpeed, speed / toolSpeed,
                ours.c_str(), check);
  }
  std::printf("crc/md5 speed ratio: %.2f\n", crcSpeed / md5Speed);
  unlink(path.c_str());
  return failures ? 1 : 0;
}
