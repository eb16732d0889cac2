/*
 * Implements the benchmark helpers with POSIX calls: test files through open, write and fsync;
 * child programs through fork and execvp, with pipes for their standard streams; a loopback
 * listener; and native-messaging frames, which are a 4-byte little-endian length followed by the
 * body. Frames are read by buffering input until a whole frame is present.
 */
#include "bench/BenchUtil.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

double SecondsSince(BenchClock::time_point start) {
  // duration<double> with the default ratio counts seconds, with fractions.
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

bool MakeBenchFile(const std::string& path, int64_t size) {
  const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<char> block(1 << 20);
  // The xorshift state must not be zero, because a zero state stays zero forever.
  uint64_t x = 0x9E3779B97F4A7C15ull;  // xorshift64
  int64_t written = 0;
  bool ok = true;
  while (ok && written < size) {
    for (size_t i = 0; i < block.size(); i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      // OR-ing 1 sets the low bit of each byte, so no byte is zero. Each state fills eight bytes,
      // and the 1 MiB block is a multiple of 8.
      for (int b = 0; b < 8; ++b) block[i + b] = static_cast<char>((x >> (8 * b)) | 1);
    }
    // The last write is cut to the remainder: for 2.5 MiB the writes are 1, 1 and 0.5 MiB.
    const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block.size()), size - written));
    // A short write counts as a failure and is not retried.
    ok = write(fd, block.data(), n) == static_cast<ssize_t>(n);
    written += static_cast<int64_t>(n);
  }
  // fsync and close run even after a failed write, so the descriptor is always released.
  ok = fsync(fd) == 0 && ok;
  return close(fd) == 0 && ok;
}

int RunTool(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int fds[2] = {-1, -1};
  // O_CLOEXEC keeps the original pipe ends out of the executed tool. After the parent closes its
  // write end, the tool's standard output is the only writer, so read sees end of file when the
  // tool exits.
  if (output && pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) {
    if (output) {
      close(fds[0]);
      close(fds[1]);
    }
    return -1;
  }
  if (pid == 0) {
    if (output) dup2(fds[1], 1);
    execvp(args[0], args.data());
    // _exit (status 127) ends a child whose exec failed without running the parent's exit handlers
    // or flushing its stdio buffers.
    _exit(127);
  }
  if (output) {
    close(fds[1]);
    char chunk[4096];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) output->append(chunk, static_cast<size_t>(n));
    close(fds[0]);
  }
  int status = 0;
  // The output is read to its end before waiting, because a tool that fills the pipe would
  // otherwise block forever.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string ToolDigest(const std::string& tool, const std::string& path) {
  std::string out;
  if (RunTool({tool, path}, &out) != 0) return "";
  // With no space, find gives npos and the whole output is returned. "abc  /tmp/f" gives "abc".
  return out.substr(0, out.find(' '));
}

int ListenLoopback(int backlog, int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The zeroed port lets the kernel pick a free one, which getsockname reads back.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

Child Spawn(const std::vector<std::string>& args, bool pipes) {
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (pipes && (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)) std::exit(1);
  Child c;
  c.pid = fork();
  if (c.pid == 0) {
    if (pipes) {
      // The pipe ends become the child's standard input and output; the original descriptors close
      // on exec.
      dup2(in[0], 0);
      dup2(out[1], 1);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pipes) {
    // The parent closes the child's ends, so the child sees end of file once c.in is closed.
    close(in[0]);
    close(out[1]);
    c.in = in[1];
    c.out = out[0];
  }
  return c;
}

long Reap(int pid, int* status) {
  int s = 0;
  rusage usage{};
  // s is the raw wait status; decode it with WIFEXITED and WEXITSTATUS.
  wait4(pid, &s, 0, &usage);
  if (status) *status = s;
  return usage.ru_maxrss;
}

void WriteFrame(int fd, const std::string& body) {
  uint32_t n = static_cast<uint32_t>(body.size());
  // Little-endian: a body of 300 bytes gets the head 2C 01 00 00.
  unsigned char head[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                           static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
  // Joining the head and the body sends the frame in one write; a short write is only reported.
  std::string frame(reinterpret_cast<char*>(head), 4);
  frame += body;
  if (write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) std::perror("write");
}

std::string WaitForEvent(int fd, const std::function<bool(const std::string&)>& match) {
  std::string buffer;
  char chunk[65536];
  for (;;) {
    // Every complete frame already buffered is handled before reading more; a partial frame stays
    // in the buffer.
    while (buffer.size() >= 4) {
      uint32_t n = static_cast<unsigned char>(buffer[0]) | static_cast<unsigned char>(buffer[1]) << 8 |
                   static_cast<unsigned char>(buffer[2]) << 16 | static_cast<uint32_t>(static_cast<unsigned char>(buffer[3])) << 24;
      if (buffer.size() < 4 + n) break;
      std::string event = buffer.substr(4, n);
      buffer.erase(0, 4 + n);
      if (match(event)) return event;
    }
    ssize_t n = read(fd, chunk, sizeof chunk);
    // End of input or a read error gives an empty result.
    if (n <= 0) return std::string();
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

std::string WaitFor(int fd, const std::vector<std::string>& names) {
  // The name must appear in the event's text exactly as "name":"X", with no spaces.
  return WaitForEvent(fd, [&](const std::string& event) {
    for (const auto& name : names)
      if (event.find("\"name\":\"" + name + "\"") != std::string::npos) return true;
    return false;
  });
}
