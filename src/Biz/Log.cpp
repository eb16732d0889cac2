/*
 * Sets up the process-wide log4cplus logger, which stays off until init() attaches a file appender
 * in the per-user log folder. The logger starts at OFF, so LOG_DEBUG sites build no message.
 * init() checks the debug flag, the file's base name, the folder and the opened file in turn; any
 * failure leaves the log off. The LogMessage operators turn wide text into UTF-8.
 */
#include "src/Biz/Log.h"

#include <log4cplus/appender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <log4cplus/spi/loggingevent.h>

#include <cstdlib>
#include <memory>

#include "foundation/StringUtil.h"
#include "platform/LogFile.h"

namespace {

// Each line holds the date and time, the message, and the log site's file and line, and ends with
// a line feed.
constexpr const char* kLayout = "%d{%m/%d/%y %H:%M:%S}    - %m [%l]%n";

// A file appender on a file we opened ourselves, so that the file is made
// with our mode and never through a link. Each line is one write.
class LogFileAppender : public log4cplus::Appender {
 public:
  explicit LogFileAppender(std::unique_ptr<platform::LogFile> file) : m_file(std::move(file)) {}
  ~LogFileAppender() override { destructorImpl(); }

  void close() override {
    m_file->close();
    closed = true;
  }

 protected:
  // The event is formatted into one string first, so the file gets the whole line in a single
  // append.
  void append(const log4cplus::spi::InternalLoggingEvent& event) override {
    log4cplus::tostringstream line;
    layout->formatAndAppend(line, event);
    m_file->append(line.str());
  }

 private:
  std::unique_ptr<platform::LogFile> m_file;
};

// For example, "C:\logs\a.txt" gives "a.txt". "dir/", "." and ".." give an empty name, which
// init() treats as no file.
std::string BaseName(const std::string& path) {
  // Both separators: pages written for Windows send backslashes.
  const size_t cut = path.find_last_of("/\\");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  if (name == "." || name == "..") name.clear();
  return name;
}

}  // namespace

Log& Log::instance() {
  static Log* log = new Log();
  return *log;
}

Log::Log() : m_name("Tavrimo6(x86)") {
  log4cplus::initialize();
  m_logger = log4cplus::Logger::getInstance(m_name);
  m_logger.setLogLevel(log4cplus::OFF_LOG_LEVEL);
}

// Only absolute paths are accepted. A relative XDG_STATE_HOME falls back to HOME, so HOME=/home/u
// gives /home/u/.local/state/skyhaul.
std::string Log::LogFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/skyhaul";
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return std::string();
  return std::string(home) + "/.local/state/skyhaul";
}

void Log::init(bool debug, const std::string& logFile) {
  // m_on makes a repeat call do nothing, so at most one appender is ever added.
  if (!debug || logFile.empty() || m_on) return;
  const std::string name = BaseName(logFile);
  if (name.empty()) return;
  const std::string folder = LogFolder();
  if (folder.empty() || !platform::MakeLogFolder(folder)) return;
  std::unique_ptr<platform::LogFile> file = platform::LogFile::OpenEmptied(folder + "/" + name);
  if (!file) return;
  log4cplus::SharedAppenderPtr appender(new LogFileAppender(std::move(file)));
  appender->setLayout(std::make_unique<log4cplus::PatternLayout>(kLayout));
  m_logger.addAppender(appender);
  // TRACE is the lowest level, so the DEBUG check in LOG_DEBUG now passes.
  m_logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
  m_on = true;
  m_logger.forcedLog(log4cplus::WARN_LOG_LEVEL, "日志创建成功", __FILE__, __LINE__);
}

LogMessage& LogMessage::operator<<(const std::wstring& value) {
  m_stream << WideToUtf8(value);
  return *this;
}

LogMessage& LogMessage::operator<<(const wchar_t* value) {
  // A null pointer is logged as empty text.
  m_stream << WideToUtf8(value ? std::wstring(value) : std::wstring());
  return *this;
}
