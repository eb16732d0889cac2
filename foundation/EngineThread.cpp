/*
 * Keeps one process-wide count of engine threads under a mutex: Spawn raises it before the thread
 * exists, Run lowers it once the body and its traces are done, and WaitIdle sleeps on the
 * condition variable until Leave brings the count to zero.
 */
#include "foundation/EngineThread.h"

#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/DebugOutput.h"

namespace EngineThread {

namespace {

struct Census {
  std::mutex lock;
  std::condition_variable idle;
  size_t live = 0;
};

// Never destroyed: a detached thread may end while the process exits.
Census& TheCensus() {
  static Census* const census = new Census();
  return *census;
}

void Enter() {
  Census& c = TheCensus();
  std::lock_guard<std::mutex> guard(c.lock);
  ++c.live;
}

void Leave() {
  Census& c = TheCensus();
  std::lock_guard<std::mutex> guard(c.lock);
  if (--c.live == 0) c.idle.notify_all();
}

// The thread's body under the guard. The count was raised by the starter.
void Run(const char* name, const std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    platform::DebugOutput(std::string("thread failed:") + name + "\n");
  }
  platform::DebugOutput(std::string("thread exit:") + name + "\n");
  // Last, after both traces, so no trace is written after WaitIdle could have returned.
  Leave();
}

}  // namespace

std::thread Spawn(const char* name, std::function<void()> fn) {
  // Raised first, so the count is never 0 while a thread is being made; a failed construction
  // lowers it again before rethrowing.
  Enter();
  try {
    return std::thread([name, fn = std::move(fn)] { Run(name, fn); });
  } catch (...) {
    Leave();
    throw;
  }
}

void Start(const char* name, std::function<void()> fn) { Spawn(name, std::move(fn)).detach(); }

size_t Live() {
  Census& c = TheCensus();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.live;
}

bool WaitIdle(std::chrono::milliseconds timeout) {
  Census& c = TheCensus();
  std::unique_lock<std::mutex> guard(c.lock);
  return c.idle.wait_for(guard, timeout, [&] { return c.live == 0; });
}

}  // namespace EngineThread
