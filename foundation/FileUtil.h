#pragma once
// Local-file helpers: whether a path exists, sizes and whole-file reads of
// small files. For sizes and reads only regular files count: a missing path,
// a folder, a FIFO or a device reads as size 0 and as "cannot be opened",
// without blocking. Reentrant; nothing throws.
#include <cstdint>
#include <memory>
#include <string>

#include <boost/shared_array.hpp>

#include "foundation/BufferView.h"

// Something exists at path (a file, a folder or any other entry; links are
// followed), tested without opening it, so a FIFO never blocks here. An empty
// path does not exist.
bool PathExists(const std::wstring& path);

// The size in bytes of the regular file at path; 0 when it is missing,
// unreadable or not a regular file (callers treat 0 as empty or missing).
int64_t GetFileSize64(const std::wstring& path);

// FormatByteSize of GetFileSize64: "0byte" for a missing file.
std::wstring GetFileSizeText(const std::wstring& path);

// The whole file followed by one NUL byte; size is set to the file's length.
// An empty array and size 0 when the file cannot be opened, is 2 GiB or
// larger (refused, never wrapped), or yields fewer bytes than its size
// (it shrank while read: a short read is never padded with zeros).
boost::shared_array<char> ReadFileToArray(const std::wstring& path, int& size);

// ReadFileToArray as a view of the file's length (empty on failure).
BufferView<char> ReadFileToBufferView(const std::wstring& path);

// The whole file in a new view of its length; an empty pointer when the file
// cannot be opened, is 2 GiB or larger, or yields fewer bytes than its size.
std::shared_ptr<BufferView<char>> LoadFileView(const std::wstring& path);
