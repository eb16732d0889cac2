#include "tests/support/TestBytes.h"

#include <algorithm>
#include <cstring>

std::string TestBytes(size_t n, uint32_t seed) {
  constexpr size_t kBlock = 65536;
  std::string bytes(n, '\0');
  // The seed is mixed first: seeds that differ by little would otherwise
  // start with the same bytes.
  uint32_t x = seed;
  x ^= x >> 16;
  x *= 0x85ebca6bu;
  x ^= x >> 13;
  x *= 0xc2b2ae35u;
  x ^= x >> 16;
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
