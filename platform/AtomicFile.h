#pragma once
// Replaces a small file whole: the bytes go to a fresh, private (0600)
// temporary file beside the target, which is then renamed over it, so a
// reader or a run killed meanwhile sees the old file or the new one, never
// half of one. The temporary file is made exclusively, so a link planted
// under its name is never followed.
#include <string>

namespace platform {

// path: file-system bytes. False when the file could not be written; the
// target is then unchanged and no temporary file is left.
bool ReplaceFile(const std::string& path, const std::string& bytes);

}  // namespace platform
