#pragma once
// Turns a growing count of bytes sent into a transfer speed: at most one
// sample per second, the speed being the mean of the last three samples.
// No lock of its own: the owner keeps calls from overlapping. Time comes
// from platform::TickCount.
#include <cstdint>

class SpeedCalculater {
 public:
  // The first update samples at once, also without a reset.
  SpeedCalculater();
  virtual ~SpeedCalculater();

  // Starts again from position; the next sample comes one second later.
  void reset(const int64_t& position);
  // Takes a sample when a second or more has passed since the last one and
  // returns the speed in bytes per sample period (the last speed otherwise).
  int64_t update(const int64_t& position);

 private:
  int m_count = 0;
  int64_t m_lastPosition = 0;
  int64_t m_speed = 0;
  int64_t m_samples[3] = {0, 0, 0};
  uint32_t m_lastTick = 0;
  uint32_t m_curTick = 0;
};
