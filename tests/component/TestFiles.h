#pragma once
// Test file contents and the digests that the system's own tools (md5sum,
// sha1sum from coreutils) give for a file: the oracle of the checksum tests.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/ChildProcess.h"

// n bytes of a fixed pseudo-random pattern: one 64 KiB random block,
// repeated with each copy's index written into its first bytes.
inline std::string TestBytes(size_t n, uint32_t seed = 12345) {
  constexpr size_t kBlock = 65536;
  std::string bytes(n, '\0');
  uint32_t x = seed;
  for (size_t i = 0; i < n && i < kBlock; ++i) {
    x = x * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(x >> 24);
  }
  for (size_t at = kBlock; at < n; at += kBlock) {
    const size_t len = std::min(kBlock, n - at);
    std::memcpy(&bytes[at], bytes.data(), len);
    const uint32_t index = static_cast<uint32_t>(at / kBlock);
    std::memcpy(&bytes[at], &index, std::min<size_t>(sizeof index, len));
  }
  return bytes;
}

// The first word of what "tool -- path" prints: the hex digest ("" when the
// tool fails). The tool runs without a shell, so the path is one argument
// whatever characters it holds.
inline std::string ToolDigest(const std::string& tool, const std::string& path) {
  ChildProcess::Options options;
  options.pipeOutput = true;
  ChildProcess process({tool, "--", path}, {}, options);
  const std::string out = process.readOutput(std::chrono::seconds(120));
  if (process.wait(std::chrono::seconds(10)) != 0) return "";
  return out.substr(0, out.find(' '));
}
