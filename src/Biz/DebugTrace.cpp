/*
 * Writes trace text to the debugger output channel through platform::DebugOutput, with one shared
 * instance that is created on first use and never deleted.
 */
#include "src/Biz/DebugTrace.h"

#include <boost/format.hpp>

#include "platform/DebugOutput.h"

DebugTrace& DebugTrace::instance() {
  // Never deleted, so the reference stays valid through process exit.
  static DebugTrace* trace = new DebugTrace();
  return *trace;
}

void DebugTrace::write(const std::string& text) {
  platform::DebugOutput(text);
  platform::DebugOutput("\n");
}

// Caption, colon, value and line feed are joined first, so each trace is one write, unlike
// write(), which makes two.
void DebugTrace::trace(const std::string& caption, int value) {
  platform::DebugOutput((boost::format("%1%:%2%\n") % caption % value).str());
}

void DebugTrace::trace(const std::string& caption, unsigned int value) {
  platform::DebugOutput((boost::format("%1%:%2%\n") % caption % value).str());
}

void DebugTrace::trace(const std::string& caption, const std::string& value) {
  platform::DebugOutput((boost::format("%1%:%2%\n") % caption % value).str());
}
