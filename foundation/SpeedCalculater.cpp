#include "foundation/SpeedCalculater.h"

#include "platform/Clock.h"

SpeedCalculater::SpeedCalculater() {
  // A full period ago, so that the first update samples at once.
  m_curTick = platform::TickCount();
  m_lastTick = m_curTick - 1000;
}

SpeedCalculater::~SpeedCalculater() = default;

void SpeedCalculater::reset(const int64_t& position) {
  m_lastPosition = position;
  m_speed = 0;
  m_count = 0;
  m_samples[0] = m_samples[1] = m_samples[2] = 0;
  m_lastTick = m_curTick = platform::TickCount();
}

int64_t SpeedCalculater::update(const int64_t& position) {
  uint32_t now = platform::TickCount();
  m_curTick = now;
  // Unsigned difference: the tick counter's wrap-around does no harm.
  if (static_cast<uint32_t>(now - m_lastTick) < 1000) return m_speed;
  m_lastTick = now;
  m_samples[m_count % 3] = position - m_lastPosition;
  m_lastPosition = position;
  m_count += 1;
  int64_t sum = m_samples[0] + m_samples[1] + m_samples[2];
  m_speed = sum > 0 ? static_cast<int64_t>(static_cast<double>(sum) / 3.0) : 0;
  return m_speed;
}
