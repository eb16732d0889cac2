#pragma once
// A private X server (Xvfb on a display number it picks itself) and the
// desktop tools the tests drive it with. Every process started here is
// killed by pid when its owner dies; every wait is bounded.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

// How the desktop tools run: no input, their error output (chatter) kept
// out of the test's output, stopped with SIGTERM before SIGKILL.
ChildProcess::Options DesktopTool(bool captureOutput);

// Runs a tool to its end (killed after timeout); its output, and its exit
// status in status.
std::string RunTool(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                    int& status, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// True when a program of that name is on PATH.
bool HasProgram(const std::string& name);

class DesktopSession {
 public:
  DesktopSession();
  ~DesktopSession();

  // Empty when the server did not start.
  const std::string& display() const { return m_display; }
  // The environment for a program on this display, with its own home and
  // no link to the user's session.
  std::map<std::string, std::string> environment(const std::string& home) const;

 private:
  std::unique_ptr<ChildProcess> m_server;
  std::string m_display;
};
