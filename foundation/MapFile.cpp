#include "foundation/MapFile.h"

#include "foundation/StringUtil.h"

namespace Brevak {
namespace IO {

MapFile::MapFile() : m_offset(0), m_size(0), m_sysInfo{} { platform::GetSystemInfo(&m_sysInfo); }

MapFile::~MapFile() { close(); }

bool MapFile::open(const std::wstring& path) {
  close();
  auto file = std::make_unique<platform::FileView>();
  if (!file->open(WideToUtf8(path))) {
    m_error = true;
    m_errorCode = kOpenFailed;
  }
  if (m_error) return false;
  m_size = file->size();
  // Like a mapping, an empty file has no view to read.
  if (m_size <= 0) {
    m_error = true;
    m_errorCode = kMappingFailed;
    return false;
  }
  m_mapping = std::move(file);
  return true;
}

void MapFile::seek(const int64_t& offset) { m_offset = offset; }

int64_t MapFile::read(char* buffer, const int& count) {
  if (m_offset < 0 || m_offset >= m_size || count <= 0) return 0;
  int64_t n = count;
  if (n > m_size - m_offset) n = m_size - m_offset;
  int64_t got = m_mapping && buffer ? m_mapping->readAt(m_offset, buffer, n) : -1;
  if (got < 0) {
    m_error = true;
    m_errorCode = kViewFailed;
    return 0;
  }
  // Fewer bytes than the size promised: the file shrank since open.
  if (got < n) {
    m_error = true;
    m_errorCode = kViewFailed;
  }
  m_offset += got;
  return got;
}

void MapFile::close() { m_mapping.reset(); }

}  // namespace IO
}  // namespace Brevak
