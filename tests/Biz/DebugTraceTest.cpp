/*
 * Checks that each trace reaches the debug output in one write as "name:value" plus a newline, and
 * that write emits its text and then the newline as two writes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/Biz/DebugTrace.h"
#include "platform/DebugOutput.h"

TEST(DebugTrace, WritesTracesAndNotesAsTheirOwnWrites) {
  std::vector<std::string> writes;
  platform::SetDebugOutputSink([&](const std::string& s) { writes.push_back(s); });
  DebugTrace::instance().trace("size", 5);
  DebugTrace::instance().trace("n", 4000000000u);
  DebugTrace::instance().trace("path", std::string("a b"));
  DebugTrace::instance().write("x");
  platform::SetDebugOutputSink(nullptr);
  const std::vector<std::string> expected = {"size:5\n", "n:4000000000\n", "path:a b\n", "x", "\n"};
  EXPECT_EQ(writes, expected);
}
