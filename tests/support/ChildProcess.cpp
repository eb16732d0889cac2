/*
 * Starts a test's child process with fork and execvp and wires its input and output to pipes or
 * /dev/null. Reads wait with poll against a deadline. Ending the process is polled with
 * waitpid(WNOHANG), so every wait is bounded. kill() and wait() record an exit status once the
 * process is reaped, and later calls reuse it.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "tests/support/Deadline.h"

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           const Options& options)
    : m_options(options) {
  // A child that has closed its input would otherwise kill the whole test process with SIGPIPE on
  // write; ignored, write fails with EPIPE instead. This setting affects the whole test process.
  signal(SIGPIPE, SIG_IGN);
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  // With close-on-exec, pipe ends not moved to 0 or 1 close at exec, so the child holds no write
  // end of its own input and sees its end when the test closes it.
  if (options.pipeInput && pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (options.pipeOutput && pipe2(out, O_CLOEXEC) != 0) {
    if (in[0] >= 0) {
      close(in[0]);
      close(in[1]);
    }
    throw std::runtime_error("pipe");
  }
  m_pid = fork();
  if (m_pid < 0) {
    for (const int fd : {in[0], in[1], out[0], out[1]})
      if (fd >= 0) close(fd);
    throw std::runtime_error("fork");
  }
  if (m_pid == 0) {
    // /dev/null is opened only when some stream must go there.
    const bool needNull = !options.pipeInput || !options.pipeOutput || options.quietErrors;
    const int null = needNull ? open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
    // dup2 clears close-on-exec on the new descriptor, so 0 and 1 survive the exec.
    dup2(options.pipeInput ? in[0] : null, 0);
    dup2(options.pipeOutput ? out[1] : null, 1);
    if (options.quietErrors) dup2(null, 2);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // If execvp fails, _exit(127) ends the forked copy without running the test process's exit
    // handlers.
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent closes the child's ends, so end of output is seen once the child exits.
  if (options.pipeInput) {
    close(in[0]);
    m_in = in[1];
  }
  if (options.pipeOutput) {
    close(out[1]);
    m_out = out[0];
  }
}

// Input is closed before kill() so that a child which ends on end of input can exit during the
// gentle stop.
ChildProcess::~ChildProcess() {
  closeInput();
  kill();
  if (m_out >= 0) close(m_out);
}

void ChildProcess::writeInput(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(m_in, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0, or an error such as EPIPE, ends the write quietly.
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void ChildProcess::closeInput() {
  if (m_in >= 0) close(m_in);
  m_in = -1;
}

ssize_t ChildProcess::readSome(char* buffer, size_t size, std::chrono::steady_clock::time_point deadline) {
  if (m_out < 0) return 0;
  for (;;) {
    const auto left = TimeLeft(deadline);
    // TimeLeft becomes zero or negative once the deadline passes, so the poll timeout is never
    // negative.
    if (left.count() <= 0) return -1;
    pollfd p{m_out, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -1;
    const ssize_t n = read(m_out, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the output like its end does.
    return n < 0 ? 0 : n;
  }
}

std::string ChildProcess::readOutput(std::chrono::milliseconds timeout, bool oneLine) {
  std::string all;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // With oneLine, reading stops as soon as a line break is present.
  while (!(oneLine && all.find('\n') != std::string::npos)) {
    char buffer[4096];
    // Byte by byte for a line, so nothing after it is taken from the pipe.
    const ssize_t n = readSome(buffer, oneLine ? 1 : sizeof buffer, deadline);
    if (n <= 0) break;
    all.append(buffer, static_cast<size_t>(n));
  }
  return all;
}

bool ChildProcess::reapBy(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_reaped = true;
      // A process ended by a signal maps to 128 plus the signal number, for example 137 for
      // SIGKILL (9).
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (m_reaped) return m_status;
  if (reapBy(std::chrono::steady_clock::now() + timeout)) return m_status;
  kill();
  return -1;
}

void ChildProcess::kill() {
  if (m_reaped || m_pid <= 0) return;
  // With gentleStop, SIGTERM gets up to one second to end the process before SIGKILL.
  if (m_options.gentleStop) {
    ::kill(m_pid, SIGTERM);
    if (reapBy(std::chrono::steady_clock::now() + std::chrono::seconds(1))) return;
  }
  ::kill(m_pid, SIGKILL);
  int status = 0;
  // This waitpid blocks until the killed process is reaped. The status is set to 128 + SIGKILL
  // even if the process ended for another reason.
  waitpid(m_pid, &status, 0);
  m_reaped = true;
  m_status = 128 + SIGKILL;
}
