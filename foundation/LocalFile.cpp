#include "foundation/LocalFile.h"

#include "foundation/FileUtil.h"
#include "foundation/StringUtil.h"

LocalFileInfo::LocalFileInfo(const std::wstring& path) {
  if (path.empty()) return;
  m_size = GetFileSize64(path);
  m_sizeText = FormatByteSize(static_cast<uint64_t>(m_size));
  m_path = path;

  size_t slash = path.rfind(L'/');
  m_name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  // The Windows shell's rule, which pages and stored keys follow: the text
  // from the name's last dot, unless a blank comes after that dot ("a.b c"
  // and "a.jpg " have no extension).
  const size_t dot = m_name.rfind(L'.');
  if (dot != std::wstring::npos && m_name.find(L' ', dot) == std::wstring::npos) m_ext = m_name.substr(dot);
  if (slash == 0)
    m_folder = L"/";
  else if (slash != std::wstring::npos)
    m_folder = path.substr(0, slash);
}

LocalFileInfo::~LocalFileInfo() = default;
