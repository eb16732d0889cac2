#include "src/cloud/Skyhaul.h"

#include <thread>

#include "platform/Clock.h"

namespace cloud {

Skyhaul::Skyhaul() : m_speedResult(std::make_shared<SpeedResult>(this)) {}

Skyhaul::~Skyhaul() { stopTimer(); }

void Skyhaul::post(bool) {}

void Skyhaul::postAsync() {
  std::shared_ptr<Skyhaul> self;
  try {
    self = shared_from_this();
  } catch (const std::bad_weak_ptr&) {
    return;  // not held by a shared pointer: nothing could keep it alive
  }
  std::thread([self] {
    try {
      self->post(true);
    } catch (...) {
    }
  }).detach();
}

void Skyhaul::updateSpeed() { m_speed.store(sampleSpeed(m_posted.load())); }

void Skyhaul::onHttpError(unsigned int) {}

int64_t Skyhaul::sampleSpeed(int64_t position) {
  std::lock_guard<std::mutex> guard(m_speedLock);
  return m_speedCalc.update(position);
}

void Skyhaul::objectBytesSent(unsigned long n) {
  m_timer.m_lastActivity.store(platform::TickCount());
  int64_t posted = m_posted.fetch_add(static_cast<int64_t>(n)) + static_cast<int64_t>(n);
  m_speed.store(sampleSpeed(posted));
  int64_t lenLoc = m_lenLoc.load();
  if (posted >= lenLoc) m_posted.store(lenLoc);
  m_sigProgress(m_speedResult);
}

void Skyhaul::fail() {
  if (IsStopped(m_stop)) return;
  if (m_failed.exchange(true)) return;
  m_sigError();
}

void Skyhaul::startTimer() {
  m_tick.disconnect();
  m_tick = m_timer.m_sigTick.connect([this] { updateSpeed(); });
  m_timer.start();
}

void Skyhaul::stopTimer() {
  m_timer.stop();
  m_tick.disconnect();
}

}  // namespace cloud
