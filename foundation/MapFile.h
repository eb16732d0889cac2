#pragma once
// Read-only access to one local file by offset, view by view: the checksum
// jobs and the part, block and range uploaders read large files through it,
// one view at a time. Built on the stack of one thread.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/ErrorBase.h"
#include "platform/FileView.h"

namespace Brevak {
namespace IO {

class MapFile : public Brevak::System::ErrorBase {
 public:
  // Error codes kept in m_errorCode.
  enum { kOpenFailed = 1, kMappingFailed = 2, kViewFailed = 3 };

  MapFile();
  ~MapFile() override;
  MapFile(const MapFile&) = delete;
  MapFile& operator=(const MapFile&) = delete;

  // Opens the regular file at path for reading. A path that cannot be opened
  // (missing, no rights, not a regular file) sets code 1; an empty file has
  // nothing to map and sets code 2. Returns false once any error is set,
  // also one from an earlier call.
  bool open(const std::wstring& path);
  // Sets the offset of the next read; nothing else. Callers give multiples
  // of the allocation granularity.
  void seek(const int64_t& offset);
  // Copies up to count bytes from the offset into buffer and advances the
  // offset by the bytes copied. Returns 0 at or past the end (no error).
  // When the file yields fewer bytes than its size at open promised (it
  // shrank), the bytes read are returned and code 3 is set, so callers see
  // a short file, never a padded one.
  int64_t read(char* buffer, const int& count);
  // Releases the file. The destructor does it too.
  void close();

  // The allocation granularity, for sizing views (multiples of it).
  uint32_t allocationGranularity() const { return m_sysInfo.dwAllocationGranularity; }

  // The open file; null before open and after close.
  std::unique_ptr<platform::FileView> m_mapping;
  int64_t m_offset;
  int64_t m_size;
  platform::SystemInfo m_sysInfo;
};

}  // namespace IO
}  // namespace Brevak
