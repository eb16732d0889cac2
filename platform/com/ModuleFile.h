#pragma once
// Where a loaded module (the program or a shared library) lives.
#include <string>

namespace com {

// The full path of the module that holds address; empty when unknown.
std::string ModuleFileName(const void* address);

}  // namespace com
