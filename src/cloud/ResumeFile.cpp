/*
 * Reads, writes and removes an upload's resume file. Reading opens the file once, refuses it when
 * it is over kMaxResumeFileBytes, and keeps the text only up to the first NUL byte. Writing
 * replaces the file whole through platform::ReplaceFile. Removing ignores every error.
 */
#include "src/cloud/ResumeFile.h"

#include <filesystem>
#include <system_error>

#include "foundation/StringUtil.h"
#include "platform/AtomicFile.h"
#include "platform/FileView.h"
#include "src/Biz/Log.h"

namespace cloud {

bool ReadResumeText(const std::wstring& path, std::string& text) {
  text.clear();
  platform::FileView file;
  if (!file.open(WideToUtf8(path))) return false;
  // The size of the file opened: a file swapped in after a check could not
  // slip past it.
  if (file.size() > kMaxResumeFileBytes) {
    LOG_DEBUG("续传文件过大，已忽略：" << WideToUtf8(path) << " 大小：" << file.size());
    return false;
  }
  // Sized from the opened file, but readAt may return fewer bytes, so the buffer is trimmed to
  // what came back.
  std::string bytes(static_cast<size_t>(file.size()), '\0');
  const int64_t read = file.readAt(0, bytes.data(), file.size());
  if (read < 0) return false;
  bytes.resize(static_cast<size_t>(read));
  // When there is no NUL, find gives npos and substr keeps every byte read.
  text = bytes.substr(0, bytes.find('\0'));
  return true;
}

bool WriteResumeText(const std::wstring& path, const std::string& text) {
  const std::string target = WideToUtf8(path);
  if (platform::ReplaceFile(target, text)) return true;
  LOG_DEBUG("续传文件写入失败：" << target);
  return false;
}

void RemoveResumeFile(const std::wstring& path) {
  std::error_code ec;
  // The error_code overload never throws, so a missing or locked file is silently left alone.
  std::filesystem::remove(std::filesystem::path(WideToUtf8(path)), ec);
}

}  // namespace cloud
