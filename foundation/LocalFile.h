#pragma once
// What the system knows of one local path: size, size text, path, extension,
// name and folder. The provider table builds one per upload to choose
// between a single request and a multipart upload.
#include <cstdint>
#include <string>

class LocalFileInfo {
 public:
  // For an empty path every member stays empty and the size 0.
  explicit LocalFileInfo(const std::wstring& path);
  ~LocalFileInfo();

  int64_t m_size = 0;
  // FormatByteSize of the size.
  std::wstring m_sizeText;
  std::wstring m_path;
  // The extension with its dot (".txt"), empty when the name has none or
  // when a blank follows its last dot ("a.jpg ").
  std::wstring m_ext;
  // The last component of the path, extension included.
  std::wstring m_name;
  // The path without its last component and the separator before it
  // ("/" stays for a file in the root folder).
  std::wstring m_folder;
};
