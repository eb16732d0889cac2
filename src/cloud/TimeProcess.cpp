/*
 * Runs one thread that calls m_sigTick at most about once a second, and only when m_lastActivity
 * is a second or more old. start() clears the shared stop flag and spawns the thread. stop() sets
 * the flag under the lock, wakes the thread and joins it.
 */
#include "src/cloud/TimeProcess.h"

#include <chrono>

#include "foundation/EngineThread.h"
#include "src/Biz/Log.h"
#include "platform/Clock.h"

namespace cloud {

TimeProcess::TimeProcess() : m_stoped(MakeStopFlag()) {}

TimeProcess::~TimeProcess() { stop(); }

void TimeProcess::start() {
  if (m_thread.joinable()) return;
  // Cleared before spawning; otherwise a flag left set by the last stop() would end the new thread
  // at once.
  m_stoped->store(false);
  m_thread = EngineThread::Spawn("upload timer", [this] { run(); });
}

void TimeProcess::stop() {
  {
    // Set under the lock the thread waits with, so the notify cannot fall between its predicate
    // check and its wait.
    std::lock_guard<std::mutex> guard(m_lock);
    m_stoped->store(true);
  }
  m_wake.notify_all();
  // A thread cannot join itself, so a stop from the timer's own thread only sets the flag.
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void TimeProcess::run() {
  try {
    StopFlag stoped = m_stoped;
    LOG_DEBUG("启动计时器线程");
    for (;;) {
      if (stoped->load()) {
        LOG_DEBUG("关闭计时器线程");
        return;
      }
      uint32_t now = platform::TickCount();
      // Unsigned arithmetic survives tick-count wraparound. For example, now=5 and last=4294967000
      // give 301 ms, so there is no tick.
      if (static_cast<uint32_t>(now - m_lastActivity.load()) >= 1000) {
        m_sigTick();
        if (stoped->load()) return;
      }
      std::unique_lock<std::mutex> guard(m_lock);
      // Waits for one second or until stop, whichever comes first; the predicate also absorbs
      // spurious wakeups.
      m_wake.wait_for(guard, std::chrono::milliseconds(1000), [&] { return stoped->load(); });
    }
  } catch (...) {
    // A tick slot that throws ends the ticker, never the process.
  }
}

}  // namespace cloud
