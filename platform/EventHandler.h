#pragma once
// A manual-reset event: one thread sets it, others wait for it. Once set,
// every waiter passes until reset. Safe to use from any thread.
#include <condition_variable>
#include <mutex>

namespace Brevak {
namespace Threading {

constexpr unsigned long WAIT_OBJECT_0 = 0;
constexpr unsigned long WAIT_TIMEOUT = 258;
constexpr unsigned long WAIT_FAILED = 0xFFFFFFFF;
constexpr int INFINITE = -1;

class EventHandler {
 public:
  EventHandler();
  virtual ~EventHandler();
  EventHandler(const EventHandler&) = delete;
  EventHandler& operator=(const EventHandler&) = delete;

  void set();
  void reset();
  // WAIT_OBJECT_0 when signalled, WAIT_TIMEOUT after ms milliseconds;
  // a negative ms (INFINITE) waits without limit.
  unsigned long wait(const int& ms);

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_signalled = false;
};

}  // namespace Threading
}  // namespace Brevak
