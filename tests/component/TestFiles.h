#pragma once
// Test file contents and the digests that the system's own tools (md5sum,
// sha1sum from coreutils) give for a file: the oracle of the checksum tests.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <string>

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

// The first word of "tool path"'s output: the hex digest.
inline std::string ToolDigest(const std::string& tool, const std::string& path) {
  const std::string command = tool + " '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out.substr(0, out.find(' '));
}
