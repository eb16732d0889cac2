#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/HostProcess.h"

namespace {

using namespace std::chrono_literals;

// The program's input as a sequence of frames, and what must come out.
TEST(HostProgram, EndsWithStatusZeroAndWritesNothingForInputWithoutCommands) {
  const struct { const char* name; std::string input; } cases[] = {
      {"no input", ""},
      {"zero lengths only", Frame("") + Frame("") + Frame("")},
      {"short body then end", std::string("\x10\x00\x00\x00", 4) + "{\"name\""},
      {"half a length", std::string("\x05\x00", 2)},
      {"comments and non-object roots", Frame("// just a comment") + Frame("[1,2]") + Frame("\"s\"") +
                                            Frame("7") + Frame("null")},
      {"names of wrong case or type", Frame(R"({"name":"EXIT"})") + Frame(R"({"name":5})") +
                                          Frame(R"({"name":["exit"]})") + Frame(R"({"name":{}})")},
      {"invalid UTF-8 and broken text", Frame("{\"name\":\"\xff\xfe\"}") + Frame("{\"name\":") +
                                            Frame(std::string(200000, '['))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostProcess host;
    host.writeRaw(c.input);
    host.closeInput();
    EXPECT_EQ(host.drainOutput(), "");
    EXPECT_EQ(host.wait(), 0);
  }
}

TEST(HostProgram, ExitEndsTheProgramAndLaterInputIsNotRead) {
  HostProcess host;
  host.sendFrame(R"({"name":"exit","config":{"Debug":true}})");
  // Input stays open: "exit" alone must end it.
  EXPECT_EQ(host.wait(), 0);
}

TEST(HostProgram, ABodyAboveTheCapIsSkippedAndTheHostGoesOn) {
  HostProcess host;
  host.sendFrame(std::string((64u << 20) + 10, ' '));
  // The next frame is read whole: "exit" ends the program normally.
  host.sendFrame(R"({"name":"exit"})");
  EXPECT_EQ(host.wait(), 0);
}

}  // namespace
