#pragma once
// Base of the classes that remember their last failure in a flag and a code.

namespace Brevak {
namespace System {

class ErrorBase {
 public:
  virtual ~ErrorBase() = default;

  // Set when an operation failed; never cleared.
  bool m_error = false;
  // The code of the last failure, 0 for none; each class defines its codes.
  int m_errorCode = 0;
};

}  // namespace System
}  // namespace Brevak
