/*
 * Allocates and measures BSTRs and converts them to and from UTF-8 by way of UTF-16. Each BSTR is
 * one malloc block laid out as a 4-byte byte count, then the characters, then a NUL. The pointer
 * handed out is the character start, so SysFreeString and SysStringLen step back 4 bytes to reach
 * the block and the count.
 */
#include "platform/com/Bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/TextCodec.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT len) {
  // The byte count must fit in the 32-bit prefix.
  if (len > (std::numeric_limits<uint32_t>::max() - 8) / sizeof(OLECHAR)) return nullptr;
  const uint32_t bytes = len * static_cast<uint32_t>(sizeof(OLECHAR));
  char* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  BSTR chars = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
  if (text) std::memcpy(chars, text, bytes);
  // The terminator is written even when text is null and the characters are left uninitialised.
  chars[len] = 0;
  return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  UINT len = 0;
  while (text[len]) ++len;
  return SysAllocStringLen(text, len);
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

UINT SysStringLen(BSTR text) {
  if (!text) return 0;
  uint32_t bytes;
  // memcpy reads the count without assuming any alignment of the prefix.
  std::memcpy(&bytes, reinterpret_cast<char*>(text) - sizeof(uint32_t), sizeof bytes);
  return bytes / sizeof(OLECHAR);
}

namespace com {

std::u16string Utf16FromUtf8(const std::string& text) {
  const std::wstring wide = platform::DecodeUtf8(text);
  std::u16string out;
  out.reserve(wide.size());
  for (const wchar_t wc : wide) {
    const char32_t c = static_cast<char32_t>(wc);
    if (c >= 0x10000) {
      // Code points above U+FFFF become a surrogate pair: U+1F600 gives v = 0xF600, hence D83D and
      // DE00.
      const char32_t v = c - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string Utf8FromUtf16(const std::u16string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Only a high surrogate followed at once by a low one is joined. For D83D DE00 the sum 0x10000
    // + 0xF400 + 0x200 rebuilds 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      wide.push_back(static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      wide.push_back(static_cast<wchar_t>(kReplacement));
    } else {
      wide.push_back(static_cast<wchar_t>(c));
    }
  }
  return platform::EncodeUtf8(wide);
}

BSTR BstrFromUtf8(const std::string& text) {
  const std::u16string utf16 = Utf16FromUtf8(text);
  return SysAllocStringLen(utf16.data(), static_cast<UINT>(utf16.size()));
}

std::string Utf8FromBstr(BSTR text) {
  if (!text) return std::string();
  // The length comes from the prefix, so NULs inside the BSTR are kept.
  return Utf8FromUtf16(std::u16string(text, SysStringLen(text)));
}

}  // namespace com
