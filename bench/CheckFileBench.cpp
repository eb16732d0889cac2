// The checksum of one large file end to end through the real Skyhaul2Nat:
// from the "check_file" frame written to its input to the "md5_complete"
// frame read from its output, beside md5sum on the same file in the same
// run. Prints both throughputs, their ratio, and the program's peak
// resident memory for the large file and for a small one (memory must not
// grow with the file's size).
//
//   CheckFileBench [size in MiB, default 1024] [folder, default $TMPDIR or /tmp]
//
// The file is written with non-zero pseudo-random bytes (no holes) and read once to
// warm the page cache; each figure is the best of five runs; the file is
// removed at the end.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <json/value.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/BenchUtil.h"
#include "component/FileHasher.h"
#include "foundation/JsonText.h"
#include "foundation/StringUtil.h"

namespace {

// md5sum's digest of the file and the time it took.
bool RunMd5sum(const std::string& path, std::string& digest, double& seconds) {
  const auto start = BenchClock::now();
  digest = ToolDigest("md5sum", path);
  seconds = SecondsSince(start);
  return !digest.empty();
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, char* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd, out + done, count - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string Frame(const std::string& body) {
  const uint32_t n = static_cast<uint32_t>(body.size());
  std::string frame;
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return frame + body;
}

struct HostRun {
  bool ok = false;
  std::string digest;
  double seconds = 0;
  long peakRssKiB = 0;
  int progressEvents = 0;
};

// One "check_file" through a fresh host program.
HostRun RunHost(const std::string& host, const std::string& path) {
  HostRun run;
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return run;
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    execl(host.c_str(), host.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);

  // The program is ready once it answers "add_file" with the file's
  // record; the clock starts after that, so its start-up is not counted.
  Json::Value add(Json::objectValue);
  add["name"] = "add_file";
  add["pathLoc"] = path;
  Json::Value message(Json::objectValue);
  message["name"] = "check_file";
  message["id"] = 1;
  message["pathLoc"] = path;
  auto readEvent = [&](Json::Value& event) {
    char length[4];
    if (!ReadAll(out[0], length, 4)) return false;
    const uint32_t n = static_cast<uint8_t>(length[0]) | static_cast<uint8_t>(length[1]) << 8 |
                       static_cast<uint8_t>(length[2]) << 16 |
                       static_cast<uint32_t>(static_cast<uint8_t>(length[3])) << 24;
    std::string body(n, '\0');
    if (!ReadAll(out[0], body.data(), n)) return false;
    return ReadJson(body, event);
  };
  Json::Value ready;
  const bool started = WriteAll(in[1], Frame(WriteJson(add))) && readEvent(ready) && ready["name"] == "open_files";
  const auto start = BenchClock::now();
  if (started && WriteAll(in[1], Frame(WriteJson(message)))) {
    for (;;) {
      Json::Value event;
      if (!readEvent(event)) break;
      const std::string name = event["name"].asString();
      if (name == "md5_process") {
        ++run.progressEvents;
      } else if (name == "md5_complete") {
        run.seconds = SecondsSince(start);
        run.digest = event["md5"].asString();
        run.ok = true;
        break;
      } else {
        std::fprintf(stderr, "unexpected event: %s", WriteJson(event).c_str());
        break;
      }
    }
  }
  close(in[1]);  // the program ends when its input ends
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) == pid) run.peakRssKiB = usage.ru_maxrss;
  close(out[0]);
  return run;
}

// The checksum calculator alone, in this process: the engine's share of
// the time without the host around it.
double RunInProcess(const std::string& path, std::string& digest) {
  FileHasher hasher;
  hasher.m_stop = MakeStopFlag();
  hasher.m_sigDone.connect([&](const std::string& d) { digest = d; });
  const auto start = BenchClock::now();
  hasher.run(Utf8ToWide(path), "md5");
  return SecondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = argc > 2 ? argv[2] : (tmp && *tmp ? tmp : "/tmp");
  const std::string host = SKYHAUL_HOST_PATH;
  const int64_t size = mib * 1048576;
  const std::string path = folder + "/skyhaul-checkfile-bench-" + std::to_string(getpid()) + ".bin";
  const std::string small = path + ".small";

  std::printf("CheckFileBench: %lld MiB file in %s, host %s\n", static_cast<long long>(mib), folder.c_str(),
              host.c_str());
  if (!MakeBenchFile(path, size) || !MakeBenchFile(small, 16 * 1048576)) {
    std::fprintf(stderr, "cannot write the test files\n");
    return 1;
  }

  int failures = 0;
  std::string reference;
  double warm = 0;
  RunMd5sum(path, reference, warm);  // warms the page cache

  double bestTool = 1e30, bestHost = 1e30, bestDirect = 1e30;
  long peakBig = 0;
  int progress = 0;
  for (int round = 0; round < 5; ++round) {
    std::string digest;
    double seconds = 0;
    if (!RunMd5sum(path, digest, seconds) || digest != reference) ++failures;
    bestTool = std::min(bestTool, seconds);
    std::string direct;
    bestDirect = std::min(bestDirect, RunInProcess(path, direct));
    if (direct != reference) ++failures;
    const HostRun run = RunHost(host, path);
    if (!run.ok || run.digest != reference) {
      std::fprintf(stderr, "host run failed or digest differs: '%s' vs '%s'\n", run.digest.c_str(),
                   reference.c_str());
      ++failures;
      continue;
    }
    bestHost = std::min(bestHost, run.seconds);
    peakBig = std::max(peakBig, run.peakRssKiB);
    progress = run.progressEvents;
  }
  const HostRun smallRun = RunHost(host, small);
  if (!smallRun.ok) ++failures;

  const double mb = static_cast<double>(size) / 1e6;
  std::printf("md5sum:       %8.3f s  %8.1f MB/s\n", bestTool, mb / bestTool);
  std::printf("FileHasher:   %8.3f s  %8.1f MB/s  (in this process, no host)\n", bestDirect, mb / bestDirect);
  std::printf("Skyhaul2Nat:  %8.3f s  %8.1f MB/s  (%d md5_process events)\n", bestHost, mb / bestHost, progress);
  std::printf("throughput ratio (Skyhaul2Nat / md5sum): %.3f  (goal >= 0.95)\n", bestTool / bestHost);
  std::printf("peak RSS of Skyhaul2Nat: %ld KiB for %lld MiB, %ld KiB for 16 MiB\n", peakBig,
              static_cast<long long>(mib), smallRun.peakRssKiB);
  std::printf("digest %s\n", reference.c_str());

  unlink(path.c_str());
  unlink(small.c_str());
  if (failures) std::printf("FAILED runs: %d\n", failures);
  return failures ? 1 : 0;
}
