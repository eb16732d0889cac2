/*
 * Builds a form upload's body in one malloc'd buffer. The form methods compose each part as text
 * around the boundary and pass it, with any file bytes, to write, which grows the buffer, copies
 * at the position and raises the size; endForm closes the body. The read side moves the same
 * position over the same bytes, and after close each call sees the null buffer.
 */
#include "foundation/MemFile.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/HttpHeader.h"
#include "foundation/StringUtil.h"

namespace {

const int kGrowStep = 65536;

// A name inside the quotes of a Content-Disposition line: '"', CR and LF
// would end the quotes or the line, so they travel percent-encoded, as
// browsers send them.
std::string QuotedName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '"')
      out += "%22";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  return out;
}

}  // namespace

MemFile::MemFile() {
  // The same boundary a default HttpHeader puts in its Content-Type, so body and header agree
  // unless a caller changes either.
  m_boundary = HttpHeader().m_boundary;
  // A one-byte buffer with capacity 0: the first write grows it.
  m_buffer = static_cast<char*>(std::malloc(1));
}

MemFile::~MemFile() {
  if (m_owned) std::free(m_buffer);
}

void MemFile::addField(const std::string& name, const std::string& value) {
  // One part: the delimiter line, the disposition with the encoded name, a blank line, the value
  // and CRLF.
  std::string part = "--" + m_boundary + "\r\n" + "Content-Disposition: form-data; name=\"" + QuotedName(name) +
                     "\"\r\n\r\n" + value + "\r\n";
  write(part.data(), 1, part.size());
}

void MemFile::addNumberField(const std::string& name, const uint64_t& value) { addField(name, FormatInt64(value)); }

void MemFile::addFilePart(const std::string& fileName, const unsigned char* data, int length,
                          const std::string& fieldName) {
  std::string head = "--" + m_boundary + "\r\n" + "Content-Disposition: form-data; name=\"" + QuotedName(fieldName) +
                     "\"; filename=\"" + QuotedName(fileName) + "\"\r\n" +
                     "Content-Type: application/octet-stream\r\n" + "Content-Transfer-Encoding: binary\r\n\r\n";
  write(head.data(), 1, head.size());
  // Null data or a length of 0 or less still writes the head and the CRLF, which makes an empty
  // file part.
  if (data && length > 0) write(data, 1, static_cast<size_t>(length));
  write("\r\n", 1, 2);
}

void MemFile::addFilePart(const std::string& fileName, boost::shared_array<char> data, int length,
                          const std::string& fieldName) {
  addFilePart(fileName, reinterpret_cast<const unsigned char*>(data.get()), length, fieldName);
}

void MemFile::addFilePart(const std::string& fileName, std::shared_ptr<BufferView<char>> data,
                          const std::string& fieldName) {
  if (!data) {
    addFilePart(fileName, static_cast<const unsigned char*>(nullptr), 0, fieldName);
    return;
  }
  addFilePart(fileName, reinterpret_cast<const unsigned char*>(data->m_data.get()), data->m_length, fieldName);
}

void MemFile::endForm() {
  std::string end = "--" + m_boundary + "--\r\n";
  write(end.data(), 1, end.size());
}

bool MemFile::grow(int64_t needed) {
  if (needed <= m_capacity) return true;
  // Whole steps of 64 KiB; a need that is already a whole number of steps
  // still gets one more.
  int64_t capacity = (needed & ~static_cast<int64_t>(kGrowStep - 1)) + kGrowStep;
  if (capacity > INT_MAX) return false;
  // When realloc fails it leaves the old block in place, so m_buffer and its bytes stay valid and
  // the write returns 0.
  char* buffer = static_cast<char*>(std::realloc(m_buffer, static_cast<size_t>(capacity)));
  if (!buffer) return false;
  m_buffer = buffer;
  m_capacity = static_cast<int>(capacity);
  m_owned = true;
  return true;
}

bool MemFile::close() {
  if (m_owned) std::free(m_buffer);
  m_buffer = nullptr;
  m_capacity = 0;
  return true;
}

size_t MemFile::read(void* dst, size_t size, int count) {
  if (!m_buffer || !dst || size == 0 || count <= 0 || m_position >= m_size) return 0;
  size_t want = size * static_cast<size_t>(count);
  if (want / size != static_cast<size_t>(count)) want = SIZE_MAX;  // overflow: as much as there is
  size_t have = static_cast<size_t>(m_size - m_position);
  size_t n = want < have ? want : have;
  std::memcpy(dst, m_buffer + m_position, n);
  m_position += static_cast<int>(n);
  // Copies every byte left, even when the bytes end mid-element, but counts only whole elements:
  // size 4 and count 3 with 10 bytes left copies 10, advances 10 and returns 2.
  return n / size;
}

size_t MemFile::write(const void* data, int size, size_t count) {
  if (!m_buffer || !data || size <= 0 || count == 0) return 0;
  // Sizes beyond an int are refused, never wrapped.
  if (count > static_cast<size_t>(INT_MAX) / static_cast<size_t>(size)) return 0;
  int64_t bytes = static_cast<int64_t>(size) * static_cast<int64_t>(count);
  int64_t end = static_cast<int64_t>(m_position) + bytes;
  if (end > INT_MAX || !grow(end)) return 0;
  std::memcpy(m_buffer + m_position, data, static_cast<size_t>(bytes));
  m_position = static_cast<int>(end);
  // A write after a seek back overwrites in place; the size only grows.
  if (m_position > m_size) m_size = m_position;
  return count;
}

bool MemFile::seek(int offset, int origin) {
  if (!m_buffer) return false;
  int64_t base;
  switch (origin) {
    case 0:
      base = 0;
      break;
    case 1:
      base = m_position;
      break;
    case 2:
      base = m_size;
      break;
    default:
      return false;
  }
  int64_t position = base + offset;
  // The new position is held within 0..INT_MAX and may lie past the size, which reads then treat
  // as the end.
  if (position < 0) position = 0;
  if (position > INT_MAX) position = INT_MAX;
  m_position = static_cast<int>(position);
  return true;
}

int MemFile::tell() { return m_buffer ? m_position : -1; }

int MemFile::size() { return m_buffer ? m_size : -1; }

bool MemFile::isOpen() { return m_buffer != nullptr; }

bool MemFile::eof() { return !m_buffer || m_position >= m_size; }

int MemFile::error() {
  if (!m_buffer) return -1;
  // 1 only when a seek has left the position past the size.
  return m_size < m_position ? 1 : 0;
}

bool MemFile::putc(int c) {
  if (!m_buffer) return false;
  char byte = static_cast<char>(c & 0xFF);
  return write(&byte, 1, 1) == 1;
}

int MemFile::getc() {
  if (eof()) return -1;
  return static_cast<unsigned char>(m_buffer[m_position++]);
}

char* MemFile::gets(char* buf, int n) {
  if (!buf || n <= 0) return nullptr;
  int i = 0;
  // Stops after a newline or after n - 1 bytes and always ends the text with NUL; running out of
  // bytes also ends it, and then null is returned.
  while (i < n - 1) {
    int c = getc();
    if (c < 0) {
      buf[i] = '\0';
      return nullptr;
    }
    buf[i++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[i] = '\0';
  return buf;
}

int MemFile::flush() { return 0; }
