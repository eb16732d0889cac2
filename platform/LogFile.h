#pragma once
// The debug log's file and folder. The file is opened once and written a
// whole line per call; the caller serialises the writes (the log's lock).
#include <memory>
#include <string>

namespace platform {

class LogFile {
 public:
  // Opens path (file-system bytes) for appending, creating it 0600 when it
  // is missing. A link in its last component is not followed, a FIFO or
  // device is refused without waiting for a reader, and anything but a
  // regular file with one link is refused untouched (a hard link's other
  // names keep their content); then its earlier content is dropped and its
  // mode set to 0600. Null on any failure.
  static std::unique_ptr<LogFile> OpenEmptied(const std::string& path);

  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Writes all of text at the end of the file. False when the file is
  // closed or a write failed (the rest of text is then lost).
  bool append(const std::string& text);
  void close();

 private:
  explicit LogFile(int fd) : m_fd(fd) {}
  int m_fd;
};

// Makes the folder path and its missing parents (each made 0700). True when
// path is afterwards a folder that this process's user owns, also when it
// was one already; a folder of anybody else is never used.
bool MakeLogFolder(const std::string& path);

}  // namespace platform
