// Upload throughput and peak memory of Skyhaul2Nat beside curl: the same
// file goes up through Skyhaul2Nat's JSON protocol (multipart, 5 MiB parts,
// every part hashed and signed) and as one `curl --aws-sigv4` PUT, in the
// same run, first to a loopback sink that answers the S3 upload requests
// without storing anything, then to s3rver behind the signature-checking
// front of tests/peers. Prints MB/s, the ratio to curl and the peak
// resident memory of each program. With --provider aliyun or bos, Skyhaul2Nat
// alone uploads to a sink that answers as OSS or BOS does (no curl, no
// s3rver); --host runs another Skyhaul2Nat (one built from an earlier
// commit, for before and after figures).
// Usage: UploadBench [MiB] [--no-s3rver] [--provider aws|aliyun|bos]
//                    [--host PATH]   (default 1024 MiB, aws)
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchUtil.h"

namespace {

const char kAk[] = "AKIDSKYHAULBENCH";
const char kSk[] = "skyhaul/bench+secret";

// Which service's answers a sink gives.
enum class Service { S3, Oss, Bos };

// Answers initiate, part, complete and object PUT requests as service does,
// naming the key the request named; drops bodies.
class UploadSink {
 public:
  explicit UploadSink(Service service) : m_service(service) {
    m_listen = ListenLoopback(64, &m_port);
    if (m_listen < 0) {
      std::perror("sink");
      std::exit(1);
    }
    std::thread([this] { acceptLoop(); }).detach();
  }
  int port() const { return m_port; }

 private:
  void acceptLoop() {
    for (;;) {
      int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::thread([fd, service = m_service] { serve(fd, service); }).detach();
    }
  }

  // The body of the answer to an initiate (or else a complete) of key.
  static std::string answer(Service service, bool initiate, const std::string& key, int upload) {
    if (service == Service::Bos) {
      return initiate ? "{\"bucket\":\"bench\",\"key\":\"" + key + "\",\"uploadId\":\"sink" + std::to_string(upload) + "\"}"
                      : "{\"bucket\":\"bench\",\"key\":\"" + key + "\",\"eTag\":\"sink\"}";
    }
    return initiate ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InitiateMultipartUploadResult><Bucket>bench</Bucket>"
                      "<Key>" + key + "</Key><UploadId>sink" + std::to_string(upload) +
                      "</UploadId></InitiateMultipartUploadResult>"
                    : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CompleteMultipartUploadResult><Bucket>bench"
                      "</Bucket><Key>" + key + "</Key><ETag>\"sink\"</ETag></CompleteMultipartUploadResult>";
  }

  static bool sendAll(int fd, const std::string& text) {
    size_t off = 0;
    while (off < text.size()) {
      ssize_t n = send(fd, text.data() + off, text.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }

  static void serve(int fd, Service service) {
    std::vector<char> buffer(1 << 20);
    std::string head;
    int uploads = 0;
    for (;;) {
      // The request head.
      size_t end;
      while ((end = head.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
          close(fd);
          return;
        }
        head.append(buffer.data(), static_cast<size_t>(n));
      }
      std::string request = head.substr(0, end);
      std::string rest = head.substr(end + 4);
      std::string lower = request;
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      long long length = 0;
      size_t at = lower.find("\r\ncontent-length:");
      if (at != std::string::npos) length = std::atoll(lower.c_str() + at + 17);
      if (lower.find("\r\nexpect: 100-continue") != std::string::npos && !sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
        break;
      long long left = length - static_cast<long long>(rest.size());
      head = left < 0 ? rest.substr(static_cast<size_t>(length)) : std::string();
      while (left > 0) {
        ssize_t n = recv(fd, buffer.data(), static_cast<size_t>(std::min<long long>(left, buffer.size())), 0);
        if (n <= 0) {
          close(fd);
          return;
        }
        left -= n;
      }
      std::string line = request.substr(0, request.find("\r\n"));
      // "POST /KEY?... HTTP/1.1": the key as the request names it (the
      // bench's keys need no decoding).
      const size_t keyAt = line.find(" /") + 2;
      const std::string key = line.substr(keyAt, line.find_first_of("? ", keyAt) - keyAt);
      std::string body;
      std::string extra;
      if (line.rfind("POST", 0) == 0 && line.find("?uploads") != std::string::npos) {
        body = answer(service, true, key, ++uploads);
      } else if (line.rfind("POST", 0) == 0) {
        body = answer(service, false, key, uploads);
      } else {
        extra = "ETag: \"0123456789abcdef0123456789abcdef\"\r\n";
      }
      std::string reply = "HTTP/1.1 200 OK\r\n" + extra + "Content-Type: application/xml\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
      if (!sendAll(fd, reply)) break;
    }
    close(fd);
  }

  Service m_service;
  int m_listen = -1;
  int m_port = 0;
};

struct Result {
  double seconds = 0;
  long rssKiB = 0;
  bool ok = false;
};

// A provider as the bench configures it.
struct Provider {
  const char* name;  // the "Cloud" name
  const char* region;
  Service service;
  const char* host;  // the sink's host name: bucket "bench" of the region
};

const Provider kProviders[] = {
    {"aws", "us-east-1", Service::S3, "bench.s3.us-east-1.localhost"},
    {"aliyun", "cn-hangzhou", Service::Oss, "bench.oss-cn-hangzhou.localhost"},
    {"bos", "bj", Service::Bos, "bench.bj.bcebos.localhost"},
};

// md5: the file's checksum, which names the object (and which the upload
// proves before it completes).
Result RunHost(const std::string& host, const Provider& provider, const std::string& url, const std::string& file,
               const std::string& md5) {
  Result r;
  Child c = Spawn({host}, true);
  WriteFrame(c.in, std::string("{\"name\":\"init\",\"config\":{\"Cloud\":{\"name\":\"") + provider.name +
                       "\",\"bucket\":\"bench\",\"region\":\"" + provider.region + "\",\"ak\":\"" + kAk +
                       "\",\"sk\":\"" + kSk + "\",\"url\":\"" + url + "\"}}}");
  const auto start = BenchClock::now();
  WriteFrame(c.in, "{\"name\":\"post_file\",\"id\":1,\"lenSvr\":0,\"pathLoc\":\"" + file +
                       "\",\"fields\":{\"md5\":\"" + md5 + "\"}}");
  std::string outcome = WaitFor(c.out, {"post_complete", "post_error"});
  r.seconds = SecondsSince(start);
  r.ok = outcome.find("post_complete") != std::string::npos;
  close(c.in);
  char drain[4096];
  while (read(c.out, drain, sizeof drain) > 0) {
  }
  close(c.out);
  r.rssKiB = Reap(c.pid);
  return r;
}

Result RunCurl(const std::string& url, const std::string& file, const std::string& hash, const std::string& key) {
  Result r;
  const auto start = BenchClock::now();
  Child c = Spawn({"curl", "-s", "-f", "-o", "/dev/null", "--aws-sigv4", "aws:amz:us-east-1:s3", "--user",
                   std::string(kAk) + ":" + kSk, "-H", "x-amz-content-sha256: " + hash, "-T", file, url + "/" + key},
                  false);
  int status = 0;
  r.rssKiB = Reap(c.pid, &status);
  r.seconds = SecondsSince(start);
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// hashSeconds: what `sha256sum` took for the payload hash that curl is
// given (a signed upload cannot do without it; Skyhaul2Nat's figure
// includes its own hashing).
void Report(const char* peer, double mib, const Result& ours, const Result& curl, double hashSeconds) {
  auto rate = [&](const Result& r) { return r.seconds > 0 ? mib * 1.048576 / r.seconds : 0.0; };
  std::printf("%-8s Skyhaul2Nat: %8.1f MB/s  %6.2f s  peak RSS %6.1f MiB  %s\n", peer, rate(ours), ours.seconds,
              ours.rssKiB / 1024.0, ours.ok ? "ok" : "FAILED");
  std::printf("%-8s curl PUT:    %8.1f MB/s  %6.2f s  peak RSS %6.1f MiB  %s\n", peer, rate(curl), curl.seconds,
              curl.rssKiB / 1024.0, curl.ok ? "ok" : "FAILED");
  std::printf("%-8s ratio Skyhaul2Nat/curl: %.2f (goal >= 0.90); Skyhaul2Nat memory goal < 64 MiB: %s\n", peer,
              rate(curl) > 0 ? rate(ours) / rate(curl) : 0.0, ours.rssKiB < 64 * 1024 ? "met" : "MISSED");
  Result hashed = curl;
  hashed.seconds += hashSeconds;
  std::printf("%-8s curl with sha256sum of the payload first: %.1f MB/s; ratio Skyhaul2Nat/that: %.2f\n", peer,
              rate(hashed), rate(hashed) > 0 ? rate(ours) / rate(hashed) : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  long mib = 1024;
  bool s3rver = true;
  const Provider* provider = &kProviders[0];
  std::string host = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().string() +
                     "/native-host/Skyhaul2Nat";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-s3rver") == 0) {
      s3rver = false;
    } else if (std::strcmp(argv[i], "--host") == 0 && i + 1 < argc) {
      host = argv[++i];
    } else if (std::strcmp(argv[i], "--provider") == 0 && i + 1 < argc) {
      const char* name = argv[++i];
      provider = nullptr;
      for (const Provider& p : kProviders)
        if (std::strcmp(p.name, name) == 0) provider = &p;
      if (!provider) {
        std::fprintf(stderr, "unknown provider %s (aws, aliyun, bos)\n", name);
        return 2;
      }
    } else {
      mib = std::atol(argv[i]);
    }
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp ? tmp : "/tmp") + "/skyhaul-uploadbench-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::string file = dir + "/bench.bin";
  if (!MakeBenchFile(file, static_cast<int64_t>(mib) << 20)) {
    std::perror("bench file");
    std::filesystem::remove_all(dir);
    return 1;
  }
  const std::string md5 = ToolDigest("md5sum", file);
  UploadSink sink(provider->service);
  std::string sinkUrl = std::string("http://") + provider->host + ":" + std::to_string(sink.port());
  if (provider->service != Service::S3) {
    std::printf("file: %ld MiB; Skyhaul2Nat (%s) in 5 MiB parts\n", mib, provider->name);
    Result ours = RunHost(host, *provider, sinkUrl, file, md5);
    std::printf("sink     Skyhaul2Nat: %8.1f MB/s  %6.2f s  peak RSS %6.1f MiB  %s\n",
                ours.seconds > 0 ? static_cast<double>(mib) * 1.048576 / ours.seconds : 0.0, ours.seconds,
                ours.rssKiB / 1024.0, ours.ok ? "ok" : "FAILED");
    std::filesystem::remove_all(dir);
    return ours.ok ? 0 : 1;
  }
  const auto hashStart = BenchClock::now();
  const std::string hash = ToolDigest("sha256sum", file);
  const double hashSeconds = SecondsSince(hashStart);
  std::printf("file: %ld MiB; Skyhaul2Nat in 5 MiB parts, curl in one PUT\n", mib);

  Result ours = RunHost(host, *provider, sinkUrl, file, md5);
  Result curl = RunCurl(sinkUrl, file, hash, "curl.bin");
  Report("sink", static_cast<double>(mib), ours, curl, hashSeconds);

  if (s3rver) {
    const char* src = std::getenv("SKYHAUL_SOURCE_DIR");
    std::string script = std::string(src ? src : SKYHAUL_SOURCE_DIR) + "/tests/peers/s3front.js";
    Child peer = Spawn({"node", script, "--dir", dir + "/store", "--bucket", "bench", "--access-key", kAk,
                        "--secret-key", kSk},
                       true);
    std::string line;
    char c;
    while (read(peer.out, &c, 1) == 1 && c != '\n') line += c;
    size_t at = line.find("\"port\":");
    if (at == std::string::npos) {
      std::printf("s3rver: the peer did not start (npm ci in tests/peers?)\n");
    } else {
      std::string url = "http://bench.s3.us-east-1.localhost:" + std::to_string(std::atoi(line.c_str() + at + 7));
      Result o = RunHost(host, *provider, url, file, md5);
      Result k = RunCurl(url, file, hash, "curl.bin");
      Report("s3rver", static_cast<double>(mib), o, k, hashSeconds);
    }
    close(peer.in);
    kill(peer.pid, SIGTERM);
    Reap(peer.pid);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
