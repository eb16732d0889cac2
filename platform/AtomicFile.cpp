#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace platform {

namespace {

constexpr char kTemplate[] = ".XXXXXX";
constexpr size_t kRandomLength = 6;  // the X's that mkstemp replaces

// The replacements of this process: those in progress (by temporary name),
// the targets whose leftovers were swept, and whether the program ends.
struct Replacements {
  std::mutex lock;
  std::condition_variable idle;
  std::set<std::string> writing;
  std::set<std::string> swept;
  bool ended = false;
};

Replacements& State() {
  static Replacements* state = new Replacements();  // outlives every thread
  return *state;
}

bool IsTemplateChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether name is target's base name followed by the template's suffix.
bool IsTemporaryName(const std::string& name, const std::string& base) {
  if (name.size() != base.size() + 1 + kRandomLength) return false;
  if (name.compare(0, base.size(), base) != 0 || name[base.size()] != '.') return false;
  for (size_t i = base.size() + 1; i < name.size(); ++i)
    if (!IsTemplateChar(name[i])) return false;
  return true;
}

// Removes the temporary files of earlier runs beside path: files named as
// ours, regular, owned by this user and private as mkstemp makes them, and
// not being written by this process.
void SweepLeftovers(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string folder = prefix.empty() ? "." : prefix;
  const std::string base = path.substr(prefix.size());
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsTemporaryName(name, base)) continue;
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0600) continue;
    std::lock_guard<std::mutex> guard(State().lock);
    if (State().writing.count(prefix + name) == 0) ::unlinkat(dirFd, name.c_str(), 0);
  }
  ::closedir(dir);
}

}  // namespace

bool ReplaceFile(const std::string& path, const std::string& bytes) {
  Replacements& state = State();
  std::string temp = path + kTemplate;
  int fd = -1;
  {
    // Made under the lock, so that the program's end never misses a
    // temporary file that exists.
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.ended) return false;
    // mkstemp opens O_CREAT|O_EXCL with mode 0600 under a unique name.
    fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    state.writing.insert(temp);
  }
  bool ok = true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  bool sweep = false;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.writing.erase(temp);
    sweep = ok && state.swept.insert(path).second;
  }
  state.idle.notify_all();
  if (sweep) SweepLeftovers(path);
  return ok;
}

bool EndFileReplacements(int timeoutMs) {
  Replacements& state = State();
  std::unique_lock<std::mutex> guard(state.lock);
  state.ended = true;
  return state.idle.wait_for(guard, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                             [&] { return state.writing.empty(); });
}

}  // namespace platform
