#pragma once
// A growable file in memory with a multipart/form-data writer on top: the
// body of a form upload. Owns one raw buffer (malloc/realloc, grown in
// 64 KiB steps); getBuffer() with size() is the request body. Lives on the
// stack of the code that makes one request; not copyable.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/shared_array.hpp>

#include "foundation/BufferView.h"

class MemFile {
 public:
  // Copies the boundary from a fresh HttpHeader.
  MemFile();
  virtual ~MemFile();
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;

  char* getBuffer() { return m_buffer; }

  // Form writer. Names and file names are written with '"', CR and LF
  // percent-encoded (%22, %0D, %0A) so that no name can break the body;
  // values and bytes are written as given.
  void addField(const std::string& name, const std::string& value);
  void addNumberField(const std::string& name, const uint64_t& value);
  void addFilePart(const std::string& fileName, boost::shared_array<char> data, int length,
                   const std::string& fieldName);
  void addFilePart(const std::string& fileName, std::shared_ptr<BufferView<char>> data,
                   const std::string& fieldName);
  void addFilePart(const std::string& fileName, const unsigned char* data, int length,
                   const std::string& fieldName);
  void endForm();

  // Frees the buffer; every operation then gives its "no buffer" result.
  virtual bool close();
  // Copies whole elements from the position; returns the elements read.
  virtual size_t read(void* dst, size_t size, int count);
  // Writes size * count bytes at the position, growing the buffer; returns
  // count, or 0 when nothing was written (no buffer, no data, a size that
  // does not fit an int, or the buffer could not grow).
  virtual size_t write(const void* data, int size, size_t count);
  // origin 0: from the start, 1: from the position, 2: from the size.
  virtual bool seek(int offset, int origin);
  virtual int tell();
  // The file's length (the largest position a write reached); -1 without buffer.
  virtual int size();
  virtual bool isOpen();
  virtual bool eof();
  virtual int error();
  virtual bool putc(int c);
  virtual int getc();
  virtual char* gets(char* buf, int n);
  virtual int flush();

  char* m_buffer = nullptr;
  int m_size = 0;
  bool m_owned = true;
  int m_position = 0;
  int m_capacity = 0;
  // The form writer's boundary; callers may set it to their header set's.
  std::string m_boundary;

 private:
  bool grow(int64_t needed);
};
