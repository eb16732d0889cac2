// PUTs one large body to a sink on 127.0.0.1 through HttpClient and through
// the curl command line, in the same run, and prints the throughput of each
// and their ratio. Usage: HttpPutBench [MiB] (default 1024).
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "src/Network/http/HttpClient.h"
#include "bench/BenchUtil.h"

namespace {

// Reads each request whole, drops the body, answers 200.
class Sink {
 public:
  // Reports the port it bound through m_port and exits the whole process if no listener can be
  // made; the thread starts last, so run() never sees an unset m_listen.
  Sink() {
    m_listen = ListenLoopback(8, &m_port);
    if (m_listen < 0) {
      std::perror("sink");
      std::exit(1);
    }
    m_thread = std::thread([this] { run(); });
  }
  // m_stop is set before the shutdown so that when accept() returns after it, the loop ends; the
  // join comes before close() so run() never uses a closed descriptor.
  ~Sink() {
    m_stop = true;
    shutdown(m_listen, SHUT_RDWR);
    m_thread.join();
    close(m_listen);
  }
  int port() const { return m_port; }
  uint64_t lastBody() const { return m_lastBody; }

 private:
  // Serves one connection at a time: it reads the head in 64 KiB chunks up to the blank line,
  // reads the rest of the body up to Content-Length, records the body size and answers 200. A
  // failed accept() simply loops again.
  void run() {
    std::vector<char> buffer(1 << 20);
    while (!m_stop) {
      int fd = accept(m_listen, nullptr, nullptr);
      if (fd < 0) continue;
      std::string head;
      size_t end;
      uint64_t have = 0;
      bool ok = true;
      while ((end = head.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = recv(fd, buffer.data(), 65536, 0);
        if (n <= 0) { ok = false; break; }
        head.append(buffer.data(), n);
      }
      if (ok) {
        // Body bytes already read past the blank line: a head buffer of 100 bytes with "\r\n\r\n"
        // at 80 gives 100 - 80 - 4 = 16.
        have = head.size() - end - 4;
        uint64_t length = 0;
        // Each "\r\n" before the blank line starts a header line at at + 2; the 15-character name
        // ends at at + 17, and strtoull skips the space before the number. Without the header,
        // length stays 0 and only the bytes already read count.
        for (size_t at = head.find("\r\n"); at != std::string::npos && at < end;
             at = head.find("\r\n", at + 2))
          if (strncasecmp(head.c_str() + at + 2, "Content-Length:", 15) == 0)
            length = std::strtoull(head.c_str() + at + 17, nullptr, 10);
        // If the peer closes early, have stays below length, and main sees the shortfall through
        // lastBody().
        while (have < length) {
          ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
          if (n <= 0) break;
          have += n;
        }
        m_lastBody = have;
        // Connection: close together with close(fd) means each request arrives on its own
        // connection.
        const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        send(fd, answer, sizeof answer - 1, MSG_NOSIGNAL);
      }
      close(fd);
    }
  }

  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<uint64_t> m_lastBody{0};
  std::thread m_thread;
};

// MiB here means 1048576 bytes: 1073741824 bytes in 2 s gives 512.
double MiBPerSecond(uint64_t bytes, double seconds) { return bytes / 1048576.0 / seconds; }

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const uint64_t size = mib << 20;
  // Allows 1 to 2048 MiB, where 0x7fffffff + 1 is 2^31 bytes.
  if (size == 0 || size > 0x7fffffffULL + 1) {
    std::fprintf(stderr, "size must be 1..2048 MiB\n");
    return 2;
  }
  // The client takes an int length; 2 GiB would not fit, 1 GiB does.
  const int length = static_cast<int>(std::min<uint64_t>(size, 0x7fffffff));
  std::vector<char> body(length);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131 + (i >> 12));

  // curl reads its body from a file; the first read warms the page cache.
  const std::string file = std::filesystem::temp_directory_path().string() + "/skyhaul-putbench-" +
                           std::to_string(getpid()) + ".bin";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", file.c_str());
      return 1;
    }
  }

  Sink sink;
  const std::string base = "http://127.0.0.1:" + std::to_string(sink.port());
  // An empty "Expect:" drops the 100-continue header, which this sink never answers, so curl sends
  // the body at once; -o /dev/null discards the "ok".
  const std::vector<std::string> curlCommand = {"curl", "-sS", "--http1.1", "-o", "/dev/null",
                                                "-H", "Expect:", "-T", file, base + "/curl"};
  const int rounds = 3;
  double bestClient = 0, bestCurl = 0;
  bool failed = false;
  std::printf("PUT %llu MiB to 127.0.0.1, %d rounds each, best of each reported\n",
              static_cast<unsigned long long>(mib), rounds);
  // Each round times HttpClient, then curl, on the same sink; the best rate of each is kept, and
  // the first failure ends all rounds.
  for (int round = 0; round < rounds && !failed; ++round) {
    {
      HttpClient client;
      client.setStopFlag(MakeStopFlag());
      client.m_verb = L"PUT";
      client.setHeaders("Accept: */*\r\nContent-Type: application/octet-stream\r\n");
      client.setBody(body.data(), length);
      uint64_t reported = 0;
      // The bytes reported through m_sigSent are only printed, never checked.
      client.m_sigSent.connect([&](unsigned long n) { reported += n; });
      const auto start = BenchClock::now();
      bool ok = client.request(std::wstring(base.begin(), base.end()), L"/client", L"Tavrimo7");
      const double took = SecondsSince(start);
      // A round counts only if request() succeeds, the status is 200 and the sink saw exactly size
      // body bytes.
      if (!ok || client.getStatus() != 200 || sink.lastBody() != size) {
        std::fprintf(stderr, "HttpClient failed: %s %s\n", HttpFailureName(client.getFailure()),
                     client.getFailureText().c_str());
        failed = true;
        break;
      }
      double rate = MiBPerSecond(size, took);
      bestClient = std::max(bestClient, rate);
      std::printf("  round %d  HttpClient %8.1f MiB/s  (%llu bytes reported)\n", round + 1, rate,
                  static_cast<unsigned long long>(reported));
    }
    {
      const auto start = BenchClock::now();
      int rc = RunTool(curlCommand, nullptr);
      const double took = SecondsSince(start);
      if (rc != 0 || sink.lastBody() != size) {
        std::fprintf(stderr, "curl failed (%d)\n", rc);
        failed = true;
        break;
      }
      double rate = MiBPerSecond(size, took);
      bestCurl = std::max(bestCurl, rate);
      std::printf("  round %d  curl       %8.1f MiB/s\n", round + 1, rate);
    }
  }
  std::filesystem::remove(file);
  if (failed) return 1;
  // The goal is printed, not enforced: the exit code is 0 whatever the ratio.
  std::printf("HttpClient %.1f MiB/s, curl %.1f MiB/s, ratio %.2f (goal >= 0.90)\n", bestClient,
              bestCurl, bestClient / bestCurl);
  return 0;
}
