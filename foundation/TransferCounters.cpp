/*
 * Keeps the sent and confirmed counts with atomic adds held at a limit, and runs every sampler
 * call under m_speedLock.
 */
#include "foundation/TransferCounters.h"

void TransferCounters::countSent(int64_t n, int64_t limit) {
  // fetch_add returns the old value, so 900 plus 200 with limit 1000 samples 1100 and then stores
  // 1000.
  const int64_t posted = m_posted.fetch_add(n) + n;
  m_speed.store(sampleSpeed(posted));
  if (posted >= limit) m_posted.store(limit);
}

void TransferCounters::countConfirmed(int64_t n, int64_t limit) {
  const int64_t lenSvr = m_lenSvr.fetch_add(n) + n;
  if (lenSvr >= limit) m_lenSvr.store(limit);
}

int64_t TransferCounters::sampleSpeed(int64_t position) {
  std::lock_guard<std::mutex> guard(m_speedLock);
  return m_speedCalc.update(position);
}

void TransferCounters::resetSpeed(int64_t position) {
  std::lock_guard<std::mutex> guard(m_speedLock);
  m_speedCalc.reset(position);
}
