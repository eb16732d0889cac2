#pragma once
// The process-wide debug log. Silent until the page's configuration turns
// debugging on and names a log file; every log site writes at DEBUG under
// the log's one lock, so lines of different threads never interleave.
// Secrets (keys, tokens, Authorization and Cookie values) are never passed
// to a log site: write "<redacted>" in their place.
#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>

#include <mutex>
#include <sstream>
#include <string>

#include "platform/CriticalSection.h"

class Log {
 public:
  // Never destroyed: worker threads may still log while the process exits.
  static Log& instance();

  log4cplus::Logger& logger() { return m_logger; }

  // Turns the log on with a file when debug is true and logFile is not
  // empty. Only the base name of logFile is used, inside the per-user log
  // folder (see LogFolder); the file is truncated and created 0600 without
  // following links. A second call while the log is on changes nothing.
  void init(bool debug, const std::string& logFile);

  // Where the log file goes: $XDG_STATE_HOME/skyhaul, by default
  // ~/.local/state/skyhaul. Empty without a home (HOME unset, empty or not
  // absolute): the log then stays off rather than use a shared folder.
  static std::string LogFolder();

  Brevak::Threading::CriticalSection m_cs;

 private:
  Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  std::string m_name;
  log4cplus::Logger m_logger;
  bool m_on = false;
};

// Builds one log message; wide text is written as UTF-8.
class LogMessage {
 public:
  template <class T>
  LogMessage& operator<<(const T& value) {
    m_stream << value;
    return *this;
  }
  LogMessage& operator<<(const std::wstring& value);
  LogMessage& operator<<(const wchar_t* value);
  std::string str() const { return m_stream.str(); }

 private:
  std::ostringstream m_stream;
};

// LOG_DEBUG("caption" << value << ...): the message is built only when the
// log is on.
#define LOG_DEBUG(message)                                                              \
  do {                                                                                  \
    ::Log& log_ = ::Log::instance();                                                    \
    std::lock_guard<Brevak::Threading::CriticalSection> logGuard_(log_.m_cs);           \
    if (log_.logger().isEnabledFor(log4cplus::DEBUG_LOG_LEVEL)) {                       \
      ::LogMessage logMessage_;                                                         \
      logMessage_ << message;                                                           \
      log_.logger().forcedLog(log4cplus::DEBUG_LOG_LEVEL, logMessage_.str(), __FILE__,  \
                              __LINE__);                                                \
    }                                                                                   \
  } while (0)
