#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/SpeedCalculater.h"
#include "platform/Clock.h"

namespace {

class PinnedTicks : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTickSource([this] { return tick; });
  }
  void TearDown() override { platform::SetTickSource(nullptr); }
  uint32_t tick = 0xFFFFF000u;  // close to the wrap-around
};

}  // namespace

TEST_F(PinnedTicks, MeanOfTheLastThreeSamplesOncePerSecond) {
  SpeedCalculater calc;
  calc.reset(0);
  struct { uint32_t advance; int64_t position, speed; } steps[] = {
      {999, 5000, 0},      // within the second: unchanged
      {1, 3000, 1000},     // 1 s after the reset: 3000 / 3
      {1000, 6000, 2000},  // (3000 + 3000) / 3, across the tick wrap
      {500, 9999, 2000},   // unchanged
      {500, 9000, 3000},
      {1000, 9000, 2000},  // the oldest sample drops out
      {5000, 3000, 0},     // a negative sample: the sum is 0 or less
  };
  int i = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(i++);
    tick += s.advance;
    EXPECT_EQ(calc.update(s.position), s.speed);
  }
}

TEST_F(PinnedTicks, FirstUpdateWithoutResetSamplesAtOnce) {
  SpeedCalculater calc;
  EXPECT_EQ(calc.update(300), 100);
  EXPECT_EQ(calc.update(900), 100);  // same tick: unchanged
}
