#pragma once
// Text conversions between wide text, UTF-8 and the ANSI code page (UTF-8 on
// this system), URL encoding, and the number, size and duration texts that
// reach the page, the log and the servers. Stateless; none of them throws.
#include <cstdint>
#include <string>

// Each conversion stops at the input's first NUL; malformed input becomes
// U+FFFD.
std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);
std::wstring AnsiToWide(const std::string& text);
std::string Utf8ToAnsi(const std::string& text);
std::string Utf8RoundTrip(const std::string& text);
void MultiByteToWide(const std::string& in, std::wstring& out, bool utf8);

// Letters and digits kept, blank as "+", every other byte as "%XX".
std::string UrlEncode(std::string value);

// Raw bytes made safe for the log (a name that is not UTF-8): printable
// ASCII kept, every other byte (controls, DEL, 0x80 and up) as "\xNN" with
// capital hex digits.
std::string PrintableBytes(const std::string& bytes);

// strtol-style: leading blanks, sign, digits; 0 without digits; clamped.
int StringToInt(const std::string& text);
int64_t StringToInt64(const std::string& text);
std::string IntToString(int value);
std::wstring IntToWString(int value);
std::string Int64ToString(int64_t value);
// The signed decimal text of the same 64 bits.
std::string FormatInt64(uint64_t value);

// "0byte" for zero, else up to three significant digits and a 1024-based
// unit ("532 bytes", "1.30 KB", "22.9 KB").
std::wstring FormatByteSize(const uint64_t& bytes);
// "HH:MM:SS", hours at least two digits, a minus sign before negatives.
std::string FormatSeconds(int seconds);
