/*
 * Text conversions here cut their input at its first NUL and hand it to the platform codec. The
 * ANSI forms take the same UTF-8 path, so AnsiToWide equals Utf8ToWide and WideToAnsi equals
 * WideToUtf8. The other functions build their text byte by byte, or through std::to_string and
 * printf-style formatting, with no state kept between calls.
 */
#include "foundation/StringUtil.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/TextCodec.h"

namespace {

// find gives npos when there is no NUL, and substr(0, npos) keeps the whole string; "ab\0c"
// becomes "ab".
std::string CutAtNul(const std::string& s) { return s.substr(0, s.find('\0')); }
std::wstring CutAtNul(const std::wstring& s) { return s.substr(0, s.find(L'\0')); }

}  // namespace

std::string WideToUtf8(const std::wstring& text) { return platform::EncodeUtf8(CutAtNul(text)); }

std::wstring Utf8ToWide(const std::string& text) {
  std::wstring out;
  MultiByteToWide(text, out, true);
  return out;
}

std::string WideToAnsi(const std::wstring& text) { return WideToUtf8(text); }

std::wstring AnsiToWide(const std::string& text) {
  std::wstring out;
  MultiByteToWide(text, out, false);
  return out;
}

std::string Utf8ToAnsi(const std::string& text) { return WideToAnsi(Utf8ToWide(text)); }

std::string Utf8RoundTrip(const std::string& text) { return WideToUtf8(Utf8ToWide(text)); }

void MultiByteToWide(const std::string& in, std::wstring& out, bool /*utf8*/) {
  // The ANSI code page is UTF-8 here, so both forms decode the same way.
  out = platform::DecodeUtf8(CutAtNul(in));
}

// Only ASCII letters and digits pass, so '-', '.', '_' and '~' are percent-encoded too; "a b/"
// gives "a+b%2F".
std::string UrlEncode(std::string value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (unsigned char b : value) {
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
      out += static_cast<char>(b);
    } else if (b == ' ') {
      out += '+';
    } else {
      out += '%';
      // The byte is unsigned, so a high byte gives two hex digits: 0xE4 becomes "%E4".
      out += kHex[b / 16];
      out += kHex[b % 16];
    }
  }
  return out;
}

std::string PrintableBytes(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

int StringToInt(const std::string& text) {
  const std::string s = CutAtNul(text);
  errno = 0;
  // strtoll stops at the first non-digit and gives 0 when it reads no digit; "3000000000" is
  // clamped to INT_MAX.
  const long long v = std::strtoll(s.c_str(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

int64_t StringToInt64(const std::string& text) {
  const std::string s = CutAtNul(text);
  // strtoll clamps to the 64-bit range on overflow.
  return static_cast<int64_t>(std::strtoll(s.c_str(), nullptr, 10));
}

std::string IntToString(int value) { return std::to_string(value); }

std::wstring IntToWString(int value) { return std::to_wstring(value); }

std::string Int64ToString(int64_t value) { return std::to_string(value); }

// Values above INT64_MAX come out negative: 18446744073709551615 gives "-1".
std::string FormatInt64(uint64_t value) { return std::to_string(static_cast<int64_t>(value)); }

std::wstring FormatByteSize(const uint64_t& bytes) {
  if (bytes == 0) return L"0byte";
  if (bytes < 1024) return std::to_wstring(bytes) + L" bytes";
  static const wchar_t* const kUnits[] = {L"KB", L"MB", L"GB", L"TB", L"PB", L"EB"};
  // Pick the unit in which the value is below 1000, then keep three
  // significant digits, cutting (not rounding) the rest.
  long double v = static_cast<long double>(bytes) / 1024.0L;
  int unit = 0;
  // At 1000 units or more the next unit is taken, so 1024000 bytes shows as "0.97 MB". EB is the
  // last unit.
  while (v >= 1000.0L && unit < 5) {
    v /= 1024.0L;
    ++unit;
  }
  // Example: 1536 bytes is 1.5 KB, which takes two decimals, scales to 150 and prints as "1.50
  // KB".
  int decimals = v < 10.0L ? 2 : (v < 100.0L ? 1 : 0);
  long double scale = decimals == 2 ? 100.0L : (decimals == 1 ? 10.0L : 1.0L);
  const unsigned long long scaled = static_cast<unsigned long long>(v * scale);
  wchar_t buf[32];
  if (decimals == 0) {
    std::swprintf(buf, 32, L"%llu %ls", scaled, kUnits[unit]);
  } else {
    const unsigned long long whole = scaled / static_cast<unsigned long long>(scale);
    // %02llu keeps the leading zero of a small fraction, so scaled 105 prints as "1.05".
    const unsigned long long frac = scaled % static_cast<unsigned long long>(scale);
    std::swprintf(buf, 32, decimals == 2 ? L"%llu.%02llu %ls" : L"%llu.%01llu %ls", whole, frac,
                  kUnits[unit]);
  }
  return buf;
}

std::string FormatSeconds(int seconds) {
  // The value is negated as long long, so INT_MIN does not overflow.
  const long long abs = seconds < 0 ? -static_cast<long long>(seconds) : seconds;
  char buf[40];
  // Hours do not wrap at 24: -3725 gives "-01:02:05" and 90000 gives "25:00:00".
  std::snprintf(buf, sizeof buf, "%s%02lld:%02lld:%02lld", seconds < 0 ? "-" : "", abs / 3600,
                (abs / 60) % 60, abs % 60);
  return buf;
}
