#pragma once
// The debugger output channel. Text is discarded unless a sink is chosen:
// standard error on request, or a capture function in tests. It never writes
// to standard output, which carries the native host's protocol.
#include <functional>
#include <string>

namespace platform {

void DebugOutput(const std::string& text);

void SetDebugOutputToStderr(bool on);
// Replaces the sink; an empty function restores the default.
void SetDebugOutputSink(std::function<void(const std::string&)> sink);

}  // namespace platform
