#pragma once
// The resume files beside the local files (path + ".cloud.cfg"): read with
// a bound, written whole, removed. Every uploader that keeps one goes
// through these, on its run thread.
#include <cstdint>
#include <string>

namespace cloud {

// Far above what a resume file of the largest upload holds (some
// thousand part or block records, a block context of a few hundred bytes
// each); a larger file was not written by an upload.
constexpr int64_t kMaxResumeFileBytes = 8 * 1048576;

// The text of the resume file at path, up to its first NUL byte. False when
// it is missing, not a regular file, unreadable, or larger than
// kMaxResumeFileBytes (such a file is ignored unread).
bool ReadResumeText(const std::wstring& path, std::string& text);
// Replaces the file with text, whole; a failure is logged and returned.
bool WriteResumeText(const std::wstring& path, const std::string& text);
// Removes the file; a missing one is no error.
void RemoveResumeFile(const std::wstring& path);

}  // namespace cloud
