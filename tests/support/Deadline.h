#pragma once
// Bounded waits of the tests: how much of a deadline is left.
#include <chrono>

// Milliseconds until deadline; zero or less once it has passed.
inline std::chrono::milliseconds TimeLeft(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}
