#pragma once
// Reading regular files by offset: the stand-in for read-only file mappings.
// Views are copied out with pread, never mapped, so a file that another
// program truncates meanwhile gives a short read instead of killing the
// process. Anything but a regular file (folder, FIFO, device, socket) is
// refused at open without blocking. One FileView belongs to one thread.
#include <cstdint>
#include <string>

namespace platform {

// What the system reports about memory layout. File views are placed and
// sized in multiples of the allocation granularity, 65,536 bytes.
struct SystemInfo {
  uint32_t dwPageSize;
  uint32_t dwAllocationGranularity;
};
void GetSystemInfo(SystemInfo* info);

constexpr uint32_t kAllocationGranularity = 65536;

class FileView {
 public:
  FileView() = default;
  ~FileView();
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  // Opens path (UTF-8) for reading. False for a missing or unreadable path
  // and for anything that is not a regular file; error() then holds the
  // errno value (ENOENT, EACCES, EISDIR for folders, EINVAL for others).
  bool open(const std::string& path);
  bool isOpen() const { return m_fd >= 0; }
  // The size in bytes when the file was opened.
  int64_t size() const { return m_size; }
  int error() const { return m_error; }

  // Reads up to count bytes at offset into buffer. Returns the number read,
  // fewer than count only at the current end of the file (the file may have
  // shrunk since open), or -1 on a read error (error() holds errno).
  int64_t readAt(int64_t offset, char* buffer, int64_t count);

  void close();

 private:
  int m_fd = -1;
  int64_t m_size = 0;
  int m_error = 0;
};

// The size of the regular file at path (UTF-8), or -1 when path is missing,
// unreadable or not a regular file. Never blocks.
int64_t RegularFileSize(const std::string& path);

}  // namespace platform
