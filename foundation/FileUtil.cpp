#include "foundation/FileUtil.h"

#include <climits>
#include <filesystem>
#include <new>
#include <system_error>

#include "foundation/StringUtil.h"
#include "platform/FileView.h"

namespace {

// Reads the whole regular file at path into a new array of its size plus
// extra zeroed bytes. False when it cannot be opened, holds INT_MAX - extra
// bytes or more, or yields fewer bytes than its size.
bool ReadWhole(const std::wstring& path, int extra, boost::shared_array<char>& out, int& size) {
  size = 0;
  platform::FileView file;
  if (!file.open(WideToUtf8(path))) return false;
  int64_t length = file.size();
  if (length < 0 || length > static_cast<int64_t>(INT_MAX) - extra) return false;
  boost::shared_array<char> data(new (std::nothrow) char[static_cast<size_t>(length) + extra]());
  if (!data) return false;
  if (file.readAt(0, data.get(), length) != length) return false;
  out = data;
  size = static_cast<int>(length);
  return true;
}

}  // namespace

bool PathExists(const std::wstring& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(WideToUtf8(path)), ec);
}

int64_t GetFileSize64(const std::wstring& path) {
  int64_t size = platform::RegularFileSize(WideToUtf8(path));
  return size < 0 ? 0 : size;
}

std::wstring GetFileSizeText(const std::wstring& path) {
  return FormatByteSize(static_cast<uint64_t>(GetFileSize64(path)));
}

boost::shared_array<char> ReadFileToArray(const std::wstring& path, int& size) {
  boost::shared_array<char> data;
  if (!ReadWhole(path, 1, data, size)) return boost::shared_array<char>();
  return data;
}

BufferView<char> ReadFileToBufferView(const std::wstring& path) {
  int size = 0;
  boost::shared_array<char> data = ReadFileToArray(path, size);
  if (!data) return BufferView<char>();
  return BufferView<char>(data, size);
}

std::shared_ptr<BufferView<char>> LoadFileView(const std::wstring& path) {
  boost::shared_array<char> data;
  int size = 0;
  if (!ReadWhole(path, 0, data, size)) return nullptr;
  return std::make_shared<BufferView<char>>(data, size);
}
