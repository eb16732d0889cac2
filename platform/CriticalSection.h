#pragma once
// A recursive lock: the thread that holds it may enter again and must leave
// as often as it entered.
#include <mutex>

namespace Brevak {
namespace Threading {

class CriticalSection {
 public:
  CriticalSection() = default;
  virtual ~CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void enter() { m_mutex.lock(); }
  void leave() { m_mutex.unlock(); }

  // Lockable, so std::lock_guard and std::unique_lock work with it.
  void lock() { enter(); }
  void unlock() { leave(); }

 private:
  std::recursive_mutex m_mutex;
};

}  // namespace Threading
}  // namespace Brevak
