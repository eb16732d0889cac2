#pragma once
// The byte and speed counters of one transfer: its size, the bytes the far
// side has confirmed, the bytes sent so far and the speed, with the speed
// sampler that turns the sent count into the speed. The uploaders and the
// posters each carry one for the file they send. The counts are atomic:
// the sending thread, the HTTP stack's callback thread and a timer's
// thread all touch them. The sampler has a lock of its own, because a
// bytes-sent report and a timer's tick may sample at the same moment.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/SpeedCalculater.h"

class TransferCounters {
 public:
  TransferCounters() = default;
  TransferCounters(const TransferCounters&) = delete;
  TransferCounters& operator=(const TransferCounters&) = delete;

  // Counts n bytes sent: the sent count grows by n, the speed is sampled
  // from the grown count, then the count is held at limit (a report may
  // count the request headers too).
  void countSent(int64_t n, int64_t limit);
  // Counts n bytes confirmed, held at limit.
  void countConfirmed(int64_t n, int64_t limit);
  // Feeds the sampler with position and returns the speed (not stored).
  int64_t sampleSpeed(int64_t position);
  // Starts the sampler again from position.
  void resetSpeed(int64_t position);

  std::atomic<int64_t> m_lenLoc{0};  // bytes of the whole transfer
  std::atomic<int64_t> m_lenSvr{0};  // bytes the far side has confirmed
  std::atomic<int64_t> m_posted{0};  // bytes sent
  std::atomic<int64_t> m_speed{0};   // bytes per second

 private:
  std::mutex m_speedLock;
  SpeedCalculater m_speedCalc;  // guarded by m_speedLock
};
