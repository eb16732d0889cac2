#pragma once
// Helpers shared by the benchmark programs: the clock they time with, the
// large test file they read, the command-line tools they compare against,
// the loopback port their sinks listen on, and the programs they start and
// talk to in native-messaging frames. Plain functions for the program's main
// thread; none of them throws.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using BenchClock = std::chrono::steady_clock;

// Seconds from start to now.
double SecondsSince(BenchClock::time_point start);

// Writes size bytes of pseudo-random, never-zero bytes to path (created or
// truncated, mode 0600) and flushes them to the disk, so no hole and no
// pending write-back skews a timed read. False on any failure.
bool MakeBenchFile(const std::string& path, int64_t size);

// Runs argv[0] (searched in PATH) with argv, without a shell. Its standard
// output is appended to *output, or left on ours when output is null. The
// exit status, or -1 when it did not start or did not exit normally.
int RunTool(const std::vector<std::string>& argv, std::string* output);

// The first word of "tool path" on success ("" on failure): the digest that
// md5sum, sha1sum and cksum print.
std::string ToolDigest(const std::string& tool, const std::string& path);

// A listening TCP socket on 127.0.0.1 at a free port, with the port in
// *port; -1 on failure.
int ListenLoopback(int backlog, int* port);

// A program started by Spawn: its process id and, when started with pipes,
// the write end of its standard input and the read end of its output.
struct Child {
  int pid = -1;
  int in = -1;
  int out = -1;
};

// Starts args[0] (searched in PATH) with args and our environment; with
// pipes its standard input and output are ours to write and read.
Child Spawn(const std::vector<std::string>& args, bool pipes);

// Waits for the child to end; returns its peak resident memory in KiB.
long Reap(int pid, int* status = nullptr);

// Writes one native-messaging frame: 4-byte little-endian length, body.
void WriteFrame(int fd, const std::string& body);

// Reads frames until one whose text match accepts, and returns it; empty
// when the output ends first. Frames after it in the same read are lost.
std::string WaitForEvent(int fd, const std::function<bool(const std::string&)>& match);

// WaitForEvent for the first event named any of names.
std::string WaitFor(int fd, const std::vector<std::string>& names);
