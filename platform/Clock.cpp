/*
 * Each reader returns the installed test source when one is set, and otherwise the steady or
 * system clock. One mutex guards both sources.
 */
#include "platform/Clock.h"

#include <time.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace platform {
namespace {

std::mutex g_mutex;
std::function<uint32_t()> g_tick;
std::function<std::time_t()> g_wall;

}  // namespace

uint32_t TickCount() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The source runs while g_mutex is held, so it must not call TickCount or a setter.
    if (g_tick) return g_tick();
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // Cutting the millisecond count to 32 bits is what makes the value wrap.
  return static_cast<uint32_t>(ms.count());
}

std::time_t WallClock() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_wall) return g_wall();
  }
  return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
}

// gmtime_r writes into the caller's tm, so concurrent calls share no buffer.
bool UtcTime(std::time_t seconds, std::tm& out) { return gmtime_r(&seconds, &out) != nullptr; }

void SetTickSource(std::function<uint32_t()> source) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_tick = std::move(source);
}

void SetWallClockSource(std::function<std::time_t()> source) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_wall = std::move(source);
}

}  // namespace platform
