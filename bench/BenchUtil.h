#pragma once
// Helpers shared by the benchmark programs: the clock they time with, the
// large test file they read, the command-line tools they compare against,
// and the loopback port their sinks listen on. Plain functions for the
// program's main thread; none of them throws.
#include <chrono>
#include <cstdint>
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
