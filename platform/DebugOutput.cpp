#include "platform/DebugOutput.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace platform {
namespace {

std::mutex g_mutex;
std::function<void(const std::string&)> g_sink;
std::atomic<bool> g_stderr{false};

}  // namespace

void DebugOutput(const std::string& text) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    sink = g_sink;
  }
  if (sink) {
    sink(text);
    return;
  }
  if (g_stderr.load()) {
    // One write per call, as the debugger channel takes one text per call.
    const ssize_t rc = ::write(STDERR_FILENO, text.data(), text.size());
    (void)rc;
  }
}

void SetDebugOutputToStderr(bool on) { g_stderr.store(on); }

void SetDebugOutputSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_sink = std::move(sink);
}

}  // namespace platform
