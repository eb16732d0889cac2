#pragma once
// UTF-8 <-> wide text (UTF-32 here, wchar_t is 32-bit). Independent of the
// process locale, never throws; malformed input becomes U+FFFD.
#include <string>

namespace platform {

std::wstring DecodeUtf8(const std::string& bytes);
std::string EncodeUtf8(const std::wstring& text);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs).
bool IsValidUtf8(const std::string& bytes);

}  // namespace platform
