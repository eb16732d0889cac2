#pragma once
// BSTR: UTF-16 text that carries its length (in bytes) in the 4 bytes before
// the first character and ends with a NUL, so it may hold NULs of its own.
// A null BSTR is the empty text. The memory comes from one allocator for
// the whole process: a BSTR made by one module may be freed by another.
#include <string>

#include "platform/com/ComTypes.h"

using BSTR = OLECHAR*;

// A copy of a NUL-terminated text; null for a null text or no memory.
BSTR SysAllocString(const OLECHAR* text);
// len characters of text (NULs included), or len uninitialised characters
// when text is null; null when there is no memory.
BSTR SysAllocStringLen(const OLECHAR* text, UINT len);
// Frees a BSTR; a null one is ignored.
void SysFreeString(BSTR text);
// Characters in the BSTR (0 for null).
UINT SysStringLen(BSTR text);

namespace com {

// UTF-8 to UTF-16 and back; malformed input becomes U+FFFD, as does an
// unpaired surrogate.
std::u16string Utf16FromUtf8(const std::string& text);
std::string Utf8FromUtf16(const std::u16string& text);

// A new BSTR of UTF-8 text (null when there is no memory), and a BSTR's
// text as UTF-8 (empty for null).
BSTR BstrFromUtf8(const std::string& text);
std::string Utf8FromBstr(BSTR text);

}  // namespace com
