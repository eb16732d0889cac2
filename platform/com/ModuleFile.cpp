/*
 * Finds the file of the loaded module holding an address with dladdr, resolving it with realpath
 * when possible.
 */
#include "platform/com/ModuleFile.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

namespace com {

std::string ModuleFileName(const void* address) {
  Dl_info info;
  if (!dladdr(address, &info) || !info.dli_fname) return std::string();
  char resolved[PATH_MAX];
  // When realpath fails, the unresolved name from dladdr is returned instead.
  if (!realpath(info.dli_fname, resolved)) return info.dli_fname;
  return resolved;
}

}  // namespace com
