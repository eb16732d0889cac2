// A host that registers a control library where it lies, as an installer
// does: loads the library from the given path, runs one of its
// registration exports and prints the result as eight hex digits.
//   register_library PATH register|install [COMMAND LINE]
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/ComTypes.h"
#include "platform/com/Bstr.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
  HRESULT hr;
  if (std::strcmp(argv[2], "register") == 0) {
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
    if (!reg) return 3;
    hr = reg();
  } else if (std::strcmp(argv[2], "install") == 0) {
    auto install = reinterpret_cast<HRESULT (*)(BOOL, LPCOLESTR)>(dlsym(library, "DllInstall"));
    if (!install) return 3;
    const std::u16string commandLine = argc > 3 ? com::Utf16FromUtf8(argv[3]) : std::u16string();
    hr = install(1, argc > 3 ? commandLine.c_str() : nullptr);
  } else {
    return 2;
  }
  std::printf("%08X\n", static_cast<unsigned>(hr));
  return 0;
}
