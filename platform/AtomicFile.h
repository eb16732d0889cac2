#pragma once
// Replaces a small file whole: the bytes go to a fresh, private (0600)
// temporary file beside the target ("TARGET.XXXXXX"), which is then renamed
// over it, so a reader or a run killed meanwhile sees the old file or the
// new one, never half of one. The temporary file is made exclusively, so a
// link planted under its name is never followed. Any thread.
#include <string>

namespace platform {

// path: file-system bytes. False when the file could not be written; the
// target is then unchanged and no temporary file is left. The first
// replacement of a target in this process also removes the temporary
// files that a killed run left beside it (private regular files of this
// user, named as ours are).
bool ReplaceFile(const std::string& path, const std::string& bytes);

// For a program about to end: waits up to timeoutMs milliseconds for the
// replacements in progress, and makes every later one fail at once without
// creating anything. True when none was left in progress.
bool EndFileReplacements(int timeoutMs);

}  // namespace platform
