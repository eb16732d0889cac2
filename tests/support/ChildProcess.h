#pragma once
// A process a test starts and owns (argv[0] is looked up in PATH). Its input
// and output go each to a pipe or to /dev/null; its error output stays on
// the test's or goes to /dev/null. Every wait is bounded, and a process
// still running when its owner dies is stopped by its pid.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

class ChildProcess {
 public:
  struct Options {
    bool pipeInput = false;    // else the input is /dev/null
    bool pipeOutput = false;   // else the output goes to /dev/null
    bool quietErrors = false;  // the error output goes to /dev/null
    // How kill() stops the process: SIGTERM with a second's grace before
    // SIGKILL, or SIGKILL at once.
    bool gentleStop = false;
  };

  // env: variables set for the process on top of the test's environment.
  // Throws std::runtime_error when the pipes or the fork fail.
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const Options& options);
  // Closes the input, stops the process if it still runs, closes the output.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return m_pid; }

  // Writes all bytes to the input pipe; stops quietly once the pipe is
  // closed at either end.
  void writeInput(const std::string& bytes);
  void closeInput();

  // One read of at most size bytes of the output, waiting until deadline:
  // the count read, 0 at the end of the output (or without an output pipe),
  // -1 when nothing came in time.
  ssize_t readSome(char* buffer, size_t size, std::chrono::steady_clock::time_point deadline);
  // What the process writes until it closes its output, the time runs out
  // or, with oneLine, a line is complete.
  std::string readOutput(std::chrono::milliseconds timeout, bool oneLine = false);

  // Exit status (128 + the signal when a signal ended it), or -1 when the
  // process did not end in time (it is then killed).
  int wait(std::chrono::milliseconds timeout);
  // Stops the process the way the options say and reaps it; a later wait()
  // gives 128 + SIGKILL after a SIGKILL.
  void kill();

 private:
  // Reaps the process if it ends by deadline (checked every few
  // milliseconds); true then, with m_status set.
  bool reapBy(std::chrono::steady_clock::time_point deadline);

  Options m_options;
  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  bool m_reaped = false;
  int m_status = -1;
};
