#include "foundation/ProgressText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

// The time-left text at the ends of its range: held at the longest time an
// "HH:MM:SS" of int seconds holds, never wrapped to a negative text.
TEST(ProgressText, TimeLeftIsHeldAtItsLongestAndNeverNegative) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const struct {
    const char* name;
    int64_t total, done, speed;
    const char* time;
  } cases[] = {
      {"one second short of the longest", 2147483646, 0, 1, "596523:14:06"},
      {"the longest", 2147483647, 0, 1, "596523:14:07"},
      {"one second past it", 2147483648, 0, 1, "596523:14:07"},
      {"the largest count", kMax, 0, 1, "596523:14:07"},
      {"a negative count is nothing done", 100, -1000, 10, "00:00:10"},
      {"the lowest count does not overflow", kMax, kMin, 1, "596523:14:07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TimeLeftText(c.total, c.done, c.speed), c.time);
  }
}
