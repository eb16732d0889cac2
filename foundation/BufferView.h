#pragma once
// A counted, shared byte buffer: the form in which whole files and parts
// travel between the file helpers, the digest helpers, the form writer and
// the uploaders. Copies share the bytes; the last copy frees them.
#include <cstring>

#include <boost/shared_array.hpp>

template <typename T>
class BufferView {
 public:
  BufferView() : m_length(0) {}

  // Takes ownership of data (allocated with new[]) and zero-fills the first
  // length elements.
  BufferView(T* data, const int& length) : m_data(data), m_length(length) {
    if (data && length > 0) std::memset(data, 0, sizeof(T) * static_cast<size_t>(length));
  }

  // Shares data; nothing is cleared.
  BufferView(const boost::shared_array<T>& data, const int& length) : m_data(data), m_length(length) {}

  boost::shared_array<T> m_data;
  int m_length;
};
