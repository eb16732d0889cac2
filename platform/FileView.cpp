#include "platform/FileView.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

void GetSystemInfo(SystemInfo* info) {
  long page = sysconf(_SC_PAGESIZE);
  info->dwPageSize = page > 0 ? static_cast<uint32_t>(page) : 4096;
  info->dwAllocationGranularity = kAllocationGranularity;
}

namespace {

// Opens path for reading without ever blocking (a FIFO without a writer
// would block a plain open) and keeps the descriptor only for a regular
// file. Returns the descriptor or -1 with errno set.
int OpenRegular(const std::string& path, struct stat* st) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    int err = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = err;
    return -1;
  }
  // Regular files never block; clear the flag all the same.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

FileView::~FileView() { close(); }

bool FileView::open(const std::string& path) {
  close();
  struct stat st {};
  m_fd = OpenRegular(path, &st);
  if (m_fd < 0) {
    m_error = errno;
    return false;
  }
  m_error = 0;
  m_size = static_cast<int64_t>(st.st_size);
  return true;
}

int64_t FileView::readAt(int64_t offset, char* buffer, int64_t count) {
  if (m_fd < 0) {
    m_error = EBADF;
    return -1;
  }
  if (offset < 0 || count < 0) {
    m_error = EINVAL;
    return -1;
  }
  int64_t done = 0;
  while (done < count) {
    // pread moves at most about 2 GiB per call on Linux.
    size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30));
    ssize_t n = ::pread(m_fd, buffer + done, chunk, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      m_error = errno;
      return -1;
    }
    if (n == 0) break;  // end of file
    done += n;
  }
  return done;
}

void FileView::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_size = 0;
}

int64_t RegularFileSize(const std::string& path) {
  // stat first, so that no device or FIFO is ever opened; then open, so that
  // a file we may not read counts as missing, as it would for any reader.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  int fd = OpenRegular(path, &st);
  if (fd < 0) return -1;
  ::close(fd);
  return static_cast<int64_t>(st.st_size);
}

}  // namespace platform
