#pragma once
// Short notes and name:value traces on the debugger output channel. Always
// on; the channel itself decides where the text goes. Takes no lock.
#include <string>

class DebugTrace {
 public:
  static DebugTrace& instance();

  // The text, then a line feed as a second write.
  void write(const std::string& text);
  // One write of "caption:value\n".
  void trace(const std::string& caption, int value);
  void trace(const std::string& caption, unsigned int value);
  void trace(const std::string& caption, const std::string& value);
};
