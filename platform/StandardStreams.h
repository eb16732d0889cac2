#pragma once
// The process's standard input and output as raw byte streams, without
// buffering: the native host's message channel to the browser.
#include <cstddef>

namespace platform {

// Reads up to len bytes from standard input, retrying when a signal
// interrupts the read: the count read, 0 at its end, -1 on failure.
long ReadStandardInput(char* buf, size_t len);

// Writes all len bytes to standard output, retrying when a signal
// interrupts a write. False when the reader is gone or a write failed (the
// rest is then lost).
bool WriteStandardOutput(const char* data, size_t len);

// A write to a pipe whose reader is gone then fails instead of ending the
// process.
void IgnoreBrokenPipes();

}  // namespace platform
