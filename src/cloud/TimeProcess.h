#pragma once
// The once-a-second ticker of one upload run: while nothing has been sent
// for a second or more it emits a tick, to which the run connects the
// uploader's speed update. The run starts it before it sends and stops it
// at its end; stop() (and the destructor) wait for the thread, so the
// thread never outlives the timer or its uploader.
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "foundation/StopFlag.h"

namespace cloud {

class TimeProcess {
 public:
  TimeProcess();
  ~TimeProcess();
  TimeProcess(const TimeProcess&) = delete;
  TimeProcess& operator=(const TimeProcess&) = delete;

  // Starts the thread; a second call while it runs does nothing.
  void start();
  // Ends the thread and waits for it (at once, not after its next sleep).
  // Not from a tick slot.
  void stop();
  bool running() const { return m_thread.joinable(); }

  // Emitted on the timer's thread.
  boost::signals2::signal<void()> m_sigTick;
  StopFlag m_stoped;
  // The tick count of the last bytes-sent report, written by the uploader.
  std::atomic<uint32_t> m_lastActivity{0};

 private:
  void run();

  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_wake;
};

}  // namespace cloud
