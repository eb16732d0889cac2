/*
 * Converts between UTF-8 bytes and wide strings of code points. DecodeOne checks one sequence at a
 * time and drives both DecodeUtf8 and IsValidUtf8, and AppendUtf8 encodes one code point for
 * EncodeUtf8.
 */
#include "platform/TextCodec.h"

namespace platform {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one sequence at s[i]; returns the code point and advances i by the
// maximal well-formed prefix (at least one byte), so a bad sequence yields one
// U+FFFD per maximal subpart.
char32_t DecodeOne(const std::string& s, size_t& i, bool& ok) {
  const unsigned char c0 = static_cast<unsigned char>(s[i]);
  ok = true;
  if (c0 < 0x80) { ++i; return c0; }
  int need;
  char32_t cp;
  // lo and hi bound only the second byte. E0 needs A0 or more and F0 needs 90 or more, which
  // refuses overlong forms, and F4 allows at most 8F, so nothing passes U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c0 >= 0xC2 && c0 <= 0xDF) { need = 1; cp = c0 & 0x1F; }
  else if (c0 >= 0xE0 && c0 <= 0xEF) {
    need = 2; cp = c0 & 0x0F;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    need = 3; cp = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else { ++i; ok = false; return kReplacement; }
  ++i;
  for (int k = 0; k < need; ++k) {
    if (i >= s.size()) { ok = false; return kReplacement; }
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
    // The failing byte is not consumed, so the next call starts a new sequence at it: E2 82 41
    // gives U+FFFD and then 'A'.
    if (c < l || c > h || !IsContinuation(c)) { ok = false; return kReplacement; }
    // For E2 82 AC this builds 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
    ++i;
  }
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::wstring DecodeUtf8(const std::string& bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  size_t i = 0;
  bool ok;
  while (i < bytes.size()) out += static_cast<wchar_t>(DecodeOne(bytes, i, ok));
  return out;
}

std::string EncodeUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  // Going through unsigned keeps a negative wchar_t large, so AppendUtf8 turns it into U+FFFD.
  for (wchar_t w : text) AppendUtf8(out, static_cast<char32_t>(static_cast<unsigned>(w)));
  return out;
}

bool IsValidUtf8(const std::string& bytes) {
  size_t i = 0;
  bool ok = true;
  while (i < bytes.size() && ok) DecodeOne(bytes, i, ok);
  return ok;
}

}  // namespace platform
