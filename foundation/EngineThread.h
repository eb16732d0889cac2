#pragma once
// Every thread of the engine starts here, so that whoever may unload the
// engine's code (a plug-in's shutdown, a library's unload check) can wait,
// with a deadline, until none of them runs. A started thread is counted
// from before it exists until its function has returned; the guard catches
// whatever the function throws (a thread never ends the process) and
// traces the thread's exit on the debugger channel. Any thread may call.
#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>

namespace EngineThread {

// Runs fn on a new thread that the caller joins. Throws std::system_error
// when no thread can be made (the count is then left as it was).
std::thread Spawn(const char* name, std::function<void()> fn);
// The same on a detached thread.
void Start(const char* name, std::function<void()> fn);

// Engine threads running now.
size_t Live();
// Waits until no engine thread runs; false when timeout passed first.
// Never call it from an engine thread (it would wait for itself).
bool WaitIdle(std::chrono::milliseconds timeout);

}  // namespace EngineThread
