/*
 * Starts a private Xvfb server and runs desktop tools as child processes with bounded waits. The
 * constructor reads the display number the server reports, and environment() isolates each program
 * on that display. RunTool() runs one tool to its end, while HasProgram() lets tests stop early
 * when a tool is absent.
 */
#include "tests/desktop/DesktopSession.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "tests/support/Deadline.h"

ChildProcess::Options DesktopTool(bool captureOutput) {
  // Designated initializers; any other Options fields keep their defaults.
  return {.pipeOutput = captureOutput, .quietErrors = true, .gentleStop = true};
}

std::string RunTool(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                    int& status, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  ChildProcess tool(argv, env, DesktopTool(true));
  // The output ends when the tool ends (or the time is up).
  const std::string out = tool.readOutput(timeout);
  // The wait gets what is left of the timeout after reading, but at least 100 ms. For example, if
  // the read used all 20 s, the tool still gets 100 ms to be reaped.
  status = tool.wait(std::max(TimeLeft(deadline), std::chrono::milliseconds(100)));
  return out;
}

bool HasProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  // With PATH unset, only these two folders are searched.
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The bound is <= so the entry after the last colon is checked too. For "a:b", start goes 0,
  // then 2, then 4 and stops.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

DesktopSession::DesktopSession() {
  // -displayfd: the server picks a free display number and writes it on
  // our pipe once it accepts connections.
  m_server = std::make_unique<ChildProcess>(
      std::vector<std::string>{"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
                               "1280x1024x24"},
      std::map<std::string, std::string>{}, DesktopTool(true));
  const std::string line = m_server->readOutput(std::chrono::seconds(20), true);
  const size_t digits = line.find_first_of("0123456789");
  // The number starts at the first digit of the line; "99\n" gives ":99". With no digit, m_display
  // stays empty, which display() reports as a failed start.
  if (digits != std::string::npos) m_display = ":" + std::to_string(std::atoi(line.c_str() + digits));
}

DesktopSession::~DesktopSession() = default;

std::map<std::string, std::string> DesktopSession::environment(const std::string& home) const {
  const std::string runtime = home + "/run";
  // The result is not checked, so an existing folder is fine. Mode 0700 keeps the runtime folder
  // to its owner.
  mkdir(runtime.c_str(), 0700);
  return {
      {"DISPLAY", m_display},
      {"GDK_BACKEND", "x11"},
      {"NO_AT_BRIDGE", "1"},
      {"GTK_USE_PORTAL", "0"},
      {"GSETTINGS_BACKEND", "memory"},
      {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
      {"HOME", home},
      {"XDG_CONFIG_HOME", home + "/.config"},
      {"XDG_DATA_HOME", home + "/.local/share"},
      {"XDG_CACHE_HOME", home + "/.cache"},
      {"XDG_STATE_HOME", home + "/.local/state"},
      {"XDG_RUNTIME_DIR", runtime},
  };
}
