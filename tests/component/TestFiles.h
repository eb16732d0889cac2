#pragma once
// Test file contents and the digests that the system's own tools (md5sum,
// sha1sum from coreutils) give for a file: the oracle of the checksum tests.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TestBytes.h"

// The first word of what "tool -- path" prints: the hex digest ("" when the
// tool fails). The tool runs without a shell, so the path is one argument
// whatever characters it holds.
inline std::string ToolDigest(const std::string& tool, const std::string& path) {
  ChildProcess::Options options;
  options.pipeOutput = true;
  ChildProcess process({tool, "--", path}, {}, options);
  const std::string out = process.readOutput(std::chrono::seconds(120));
  if (process.wait(std::chrono::seconds(10)) != 0) return "";
  return out.substr(0, out.find(' '));
}
