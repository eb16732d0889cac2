#include "src/Biz/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <log4cplus/appender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <log4cplus/spi/loggingevent.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "foundation/StringUtil.h"

namespace {

constexpr const char* kLayout = "%d{%m/%d/%y %H:%M:%S}    - %m [%l]%n";

// A file appender on a descriptor we opened ourselves, so that the file is
// made with our mode and never through a link. Each line is one write.
class FdAppender : public log4cplus::Appender {
 public:
  explicit FdAppender(int fd) : m_fd(fd) {}
  ~FdAppender() override { destructorImpl(); }

  void close() override {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    closed = true;
  }

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override {
    if (m_fd < 0) return;
    log4cplus::tostringstream line;
    layout->formatAndAppend(line, event);
    const std::string text = line.str();
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

 private:
  int m_fd;
};

bool MakeFolders(const std::string& path) {
  // mkdir -p with 0700 for the parts we create.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || path[pos] == '/') {
      const std::string part = path.substr(0, pos);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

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

std::string Log::LogFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/skyhaul";
  const char* home = std::getenv("HOME");
  return std::string(home && home[0] ? home : "/tmp") + "/.local/state/skyhaul";
}

void Log::init(bool debug, const std::string& logFile) {
  if (!debug || logFile.empty() || m_on) return;
  const std::string name = BaseName(logFile);
  if (name.empty()) return;
  const std::string folder = LogFolder();
  if (!MakeFolders(folder)) return;
  const std::string path = folder + "/" + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fchmod(fd, 0600) != 0) {
    ::close(fd);
    return;
  }
  log4cplus::SharedAppenderPtr appender(new FdAppender(fd));
  appender->setLayout(std::make_unique<log4cplus::PatternLayout>(kLayout));
  m_logger.addAppender(appender);
  m_logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
  m_on = true;
  m_logger.forcedLog(log4cplus::WARN_LOG_LEVEL, "日志创建成功", __FILE__, __LINE__);
}

LogMessage& LogMessage::operator<<(const std::wstring& value) {
  m_stream << WideToUtf8(value);
  return *this;
}

LogMessage& LogMessage::operator<<(const wchar_t* value) {
  m_stream << WideToUtf8(value ? std::wstring(value) : std::wstring());
  return *this;
}
