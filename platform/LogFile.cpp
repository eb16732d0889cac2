/*
 * Opens an emptied log file and creates the log folder with POSIX calls. A LogFile exists only
 * after every check on its descriptor has passed, and append writes through that descriptor until
 * close sets it to -1.
 */
#include "platform/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::unique_ptr<LogFile> LogFile::OpenEmptied(const std::string& path) {
  // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a reader.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  // Checked on what was opened, before anything is changed.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || ::ftruncate(fd, 0) != 0 ||
      ::fchmod(fd, 0600) != 0) {
    ::close(fd);
    return nullptr;
  }
  // This is reached only when ftruncate and fchmod both succeeded, so the file starts empty with
  // mode 0600.
  return std::unique_ptr<LogFile>(new LogFile(fd));
}

LogFile::~LogFile() { close(); }

bool LogFile::append(const std::string& text) {
  size_t done = 0;
  while (m_fd >= 0 && done < text.size()) {
    const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  // Returns false also for empty text once the file is closed.
  return m_fd >= 0;
}

void LogFile::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool MakeLogFolder(const std::string& path) {
  // Each prefix that ends before a slash is made in turn, and then the whole path: for "/var/log"
  // that is "/var" and then "/var/log". Starting at 1 skips the empty prefix of an absolute path.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || path[pos] == '/') {
      const std::string part = path.substr(0, pos);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace platform
