/*
 * Thin wrappers over read and write on descriptors 0 and 1 that retry after EINTR.
 */
#include "platform/StandardStreams.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

long ReadStandardInput(char* buf, size_t len) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, len);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool WriteStandardOutput(const char* data, size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, len);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin.
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
