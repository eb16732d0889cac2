/*
 * A manual-reset event built from a mutex, a condition variable and a flag. set raises the flag
 * and wakes every waiter, reset lowers it, and wait blocks until the flag is up.
 */
#include "platform/EventHandler.h"

#include <chrono>

namespace Brevak {
namespace Threading {

EventHandler::EventHandler() { reset(); }

EventHandler::~EventHandler() = default;

void EventHandler::set() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = true;
  }
  m_cond.notify_all();
}

void EventHandler::reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_signalled = false;
}

unsigned long EventHandler::wait(const int& ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (ms < 0) {
    m_cond.wait(lock, [this] { return m_signalled; });
    return WAIT_OBJECT_0;
  }
  // The predicate checks the flag again after each wakeup, so spurious wakeups are absorbed and a
  // set at the deadline still returns WAIT_OBJECT_0.
  const bool signalled =
      m_cond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_signalled; });
  return signalled ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

}  // namespace Threading
}  // namespace Brevak
