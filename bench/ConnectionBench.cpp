// Connections opened and time taken by Skyhaul2Nat over HTTPS to the local
// S3 peer of the tests (tests/peers/s3front.js, answering as a sink that
// checks every signature but stores nothing), with a certificate from a CA
// made for the run and passed in SKYHAUL_CA_FILE: a folder of small files
// ("post_folder", one PUT each) and a large file in 5 MiB parts
// ("post_file"). The peer logs every connection it accepts; each run is a
// fresh Skyhaul2Nat, and its connections are counted once it has ended.
// Usage: ConnectionBench [PROGRAM] [--files N] [--mib M] [--runs R]
//   PROGRAM: the Skyhaul2Nat to measure (default: the one built beside this
//   benchmark); give one built from another commit to compare the two.
//   Defaults: 200 files of 1 to 16 KiB, 100 MiB, 3 runs of each (median).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"

namespace {

const char kAk[] = "AKIDSKYHAULBENCH";
const char kSk[] = "skyhaul/bench+secret";
const char kHostName[] = "bench.s3.us-east-1.localhost";

struct Run {
  bool ok = false;
  double seconds = 0;
  int connections = 0;
};

int CountConnections(const std::string& log) {
  std::ifstream in(log);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.rfind("connection #", 0) == 0;
  return n;
}

// One Skyhaul2Nat from "init" to the end of one job: the time from the job's
// command to the event that accept() takes as its end, and the connections
// the peer accepted meanwhile.
Run RunJob(const std::string& program, const std::string& url, const std::string& log,
           const std::string& command, bool (*accept)(const std::string& event)) {
  Run r;
  const int before = CountConnections(log);
  Child c = Spawn({program}, true);
  WriteFrame(c.in, std::string("{\"name\":\"init\",\"config\":{\"Cloud\":{\"name\":\"aws\",\"bucket\":\"bench\",") +
                       "\"region\":\"us-east-1\",\"ak\":\"" + kAk + "\",\"sk\":\"" + kSk + "\",\"url\":\"" + url + "\"}}}");
  const auto start = BenchClock::now();
  WriteFrame(c.in, command);
  const std::string end = WaitForEvent(c.out, [&](const std::string& e) {
    return accept(e) || e.find("\"name\":\"post_error\"") != std::string::npos;
  });
  r.seconds = SecondsSince(start);
  r.ok = !end.empty() && accept(end);
  close(c.in);
  char drain[4096];
  while (read(c.out, drain, sizeof drain) > 0) {
  }
  close(c.out);
  Reap(c.pid);
  usleep(200 * 1000);  // the peer writes its last lines
  r.connections = CountConnections(log) - before;
  return r;
}

bool FolderDone(const std::string& e) {
  return e.find("\"name\":\"post_complete\"") != std::string::npos && e.find("\"all\":true") != std::string::npos;
}

bool FileDone(const std::string& e) { return e.find("\"name\":\"post_complete\"") != std::string::npos; }

void Report(const char* what, std::vector<Run> runs) {
  bool ok = std::all_of(runs.begin(), runs.end(), [](const Run& r) { return r.ok; });
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  const Run& median = runs[runs.size() / 2];
  std::printf("%-40s %5d connections  %7.2f s (median of %zu:", what, median.connections, median.seconds,
              runs.size());
  for (const Run& r : runs) std::printf(" %.2f", r.seconds);
  std::printf(")  %s\n", ok ? "ok" : "FAILED");
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  std::string program = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().string() +
                        "/native-host/Skyhaul2Nat";
  int files = 200;
  long mib = 100;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    auto next = [&] { return i + 1 < argc ? argv[++i] : "0"; };
    if (std::strcmp(argv[i], "--files") == 0) files = std::atoi(next());
    else if (std::strcmp(argv[i], "--mib") == 0) mib = std::atol(next());
    else if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(next()));
    else program = argv[i];
  }
  const char* src = std::getenv("SKYHAUL_SOURCE_DIR");
  const std::string source = src ? src : SKYHAUL_SOURCE_DIR;
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = std::string(tmp ? tmp : "/tmp") + "/skyhaul-connbench-" + std::to_string(getpid());
  std::filesystem::create_directories(dir + "/folder");
  int status = 1;
  Child peer;
  do {
    if (RunTool({"bash", source + "/tests/Network/http/make-test-certs.sh", dir, "localhost", kHostName},
                nullptr) != 0) {
      std::printf("openssl could not make the certificates\n");
      break;
    }
    setenv("SKYHAUL_CA_FILE", (dir + "/ca.pem").c_str(), 1);

    // The folder's files, 1 to 16 KiB each, and the large file.
    std::string list;
    int64_t total = 0;
    bool made = true;
    for (int i = 0; made && i < files; ++i) {
      const int64_t size = 1024 + (static_cast<int64_t>(i) * 7919) % (15 * 1024);
      const std::string path = dir + "/folder/f" + std::to_string(i) + ".dat";
      made = MakeBenchFile(path, size);
      // The file's own checksum: an upload proves it before it completes.
      list += std::string(list.empty() ? "" : ",") + "{\"idLoc\":" + std::to_string(100 + i) + ",\"pathLoc\":\"" +
              path + "\",\"lenLoc\":" + std::to_string(size) + ",\"md5\":\"" + ToolDigest("md5sum", path) +
              "\"}";
      total += size;
    }
    const std::string big = dir + "/big.bin";
    if (!made || !MakeBenchFile(big, static_cast<int64_t>(mib) << 20)) {
      std::perror("bench files");
      break;
    }

    const std::string log = dir + "/peer.log";
    peer = Spawn({"node", source + "/tests/peers/s3front.js", "--sink", "--log", log, "--access-key", kAk,
                  "--secret-key", kSk, "--tls-key", dir + "/srv.key", "--tls-cert", dir + "/srv.pem"},
                 true);
    std::string line;
    char ch;
    while (read(peer.out, &ch, 1) == 1 && ch != '\n') line += ch;
    const size_t at = line.find("\"port\":");
    if (at == std::string::npos) {
      std::printf("the S3 peer did not start (npm ci in tests/peers?)\n");
      break;
    }
    const std::string url = std::string("https://") + kHostName + ":" + std::to_string(std::atoi(line.c_str() + at + 7));

    std::printf("program: %s\nHTTPS to the local S3 peer, a fresh program for each run\n", program.c_str());
    const std::string folder = "{\"name\":\"post_folder\",\"folder\":{\"id\":50,\"pathLoc\":\"" + dir +
                               "/folder\",\"lenLoc\":" + std::to_string(total) + ",\"files\":[" + list + "]}}";
    const std::string file = "{\"name\":\"post_file\",\"id\":1,\"lenSvr\":0,\"pathLoc\":\"" + big +
                             "\",\"fields\":{\"md5\":\"" + ToolDigest("md5sum", big) + "\"}}";
    std::vector<Run> folderRuns, fileRuns;
    for (int r = 0; r < runs; ++r) folderRuns.push_back(RunJob(program, url, log, folder, FolderDone));
    for (int r = 0; r < runs; ++r) fileRuns.push_back(RunJob(program, url, log, file, FileDone));
    const std::string folderName = "folder of " + std::to_string(files) + " files (" +
                                   std::to_string(total >> 10) + " KiB)";
    const std::string fileName = std::to_string(mib) + " MiB file in 5 MiB parts";
    Report(folderName.c_str(), folderRuns);
    Report(fileName.c_str(), fileRuns);
    const bool ok = std::all_of(folderRuns.begin(), folderRuns.end(), [](const Run& r) { return r.ok; }) &&
                    std::all_of(fileRuns.begin(), fileRuns.end(), [](const Run& r) { return r.ok; });
    status = ok ? 0 : 1;
  } while (false);
  if (peer.pid > 0) {
    close(peer.in);
    kill(peer.pid, SIGTERM);
    Reap(peer.pid);
  }
  std::filesystem::remove_all(dir);
  return status;
}
