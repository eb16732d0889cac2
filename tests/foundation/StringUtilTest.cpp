/*
 * Checks the string helpers: conversions between UTF-8, wide and ANSI text, URL encoding, escaping
 * of unprintable bytes, number formatting and parsing, and the texts shown for byte sizes and
 * durations.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "foundation/StringUtil.h"

TEST(StringUtil, Conversions) {
  const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";
  EXPECT_EQ(WideToUtf8(L"\u4E2D\u6587"), chinese);
  EXPECT_EQ(Utf8ToWide(chinese), L"\u4E2D\u6587");
  // The ANSI form of U+4E2D here is the same bytes as its UTF-8.
  EXPECT_EQ(WideToAnsi(L"\u4E2D"), "\xE4\xB8\xAD");
  EXPECT_EQ(AnsiToWide("\xE4\xB8\xAD"), L"\u4E2D");
  EXPECT_EQ(Utf8ToAnsi(chinese), chinese);
  // The invalid byte 0xFF becomes U+FFFD on the way through wide text.
  EXPECT_EQ(Utf8RoundTrip("a\xFFz"), "a\xEF\xBF\xBDz");
  for (const auto* s : {"", "x"}) EXPECT_EQ(WideToUtf8(Utf8ToWide(s)), s);
  // Conversions stop at the first NUL.
  EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(WideToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
  std::wstring out = L"old";
  // An empty input clears the output instead of leaving the old text in it.
  MultiByteToWide("", out, true);
  EXPECT_EQ(out, L"");
}

TEST(StringUtil, UrlEncode) {
  const struct { std::string in, out; } cases[] = {
      {"", ""},
      {"A-Z", "A%2DZ"},
      {"\xE4\xB8\xAD", "%E4%B8%AD"},
      {"a b/c", "a+b%2Fc"},
      {"x.y", "x%2Ey"},
      {"_~09az", "%5F%7E09az"},
  };
  // Only ASCII letters and digits stay as they are. A space becomes +, and every other byte, even
  // - . _ ~, becomes upper-case %XX.
  for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
}

TEST(StringUtil, PrintableBytes) {
  const struct { std::string in, out; } cases[] = {
      {"", ""},
      {"a b~/", "a b~/"},
      {"x\xFFy\xC3", "x\\xFFy\\xC3"},
      {std::string("\0\t\x1F\x7F", 4), "\\x00\\x09\\x1F\\x7F"},
      {"\xE4\xB8\xAD", "\\xE4\\xB8\\xAD"},
  };
  // Bytes from 0x20 to 0x7E stay. Every other byte, including each byte of a UTF-8 sequence,
  // becomes \xHH in upper case.
  for (const auto& c : cases) EXPECT_EQ(PrintableBytes(c.in), c.out) << c.out;
}

TEST(StringUtil, NumberTexts) {
  EXPECT_EQ(IntToString(INT_MIN), "-2147483648");
  EXPECT_EQ(IntToString(1000000000), "1000000000");
  EXPECT_EQ(IntToWString(-5), L"-5");
  EXPECT_EQ(Int64ToString(INT64_MAX), "9223372036854775807");
  EXPECT_EQ(Int64ToString(INT64_MIN), "-9223372036854775808");
  // FormatInt64 reads the bits as signed, so UINT64_MAX prints as -1.
  EXPECT_EQ(FormatInt64(UINT64_MAX), "-1");
  EXPECT_EQ(FormatInt64(5242880), "5242880");
}

TEST(StringUtil, NumberParsers) {
  const struct { std::string in; int out; } ints[] = {
      {"  42abc", 42}, {"abc", 0}, {"", 0}, {"-17", -17}, {"+8", 8},
      {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
  };
  // Leading blanks are skipped and parsing stops at the first non-digit. Text with no number gives
  // 0, and out-of-range values saturate at INT_MAX or INT_MIN.
  for (const auto& c : ints) EXPECT_EQ(StringToInt(c.in), c.out) << c.in;
  EXPECT_EQ(StringToInt64(std::string(20, '9')), INT64_MAX);
  EXPECT_EQ(StringToInt64("-" + std::string(20, '9')), INT64_MIN);
  EXPECT_EQ(StringToInt64(" 21474836480x"), 21474836480LL);
}

TEST(StringUtil, ByteSizeTexts) {
  const struct { uint64_t in; std::wstring out; } cases[] = {
      {0, L"0byte"},
      {1, L"1 bytes"},
      {532, L"532 bytes"},
      {1023, L"1023 bytes"},
      {1024, L"1.00 KB"},
      {1340, L"1.30 KB"},
      {23506, L"22.9 KB"},
      {1048575, L"0.99 MB"},
      {2400016, L"2.28 MB"},
      {5242880, L"5.00 MB"},
      {2400000000ULL, L"2.23 GB"},
      {UINT64_MAX, L"15.9 EB"},
  };
  // Digits are cut, not rounded: 1340 / 1024 = 1.3086 shows as 1.30, and 1048575 bytes, 1023.99
  // KB, shows as 0.99 MB. Only 0 uses 0byte, while 1 still says bytes.
  for (const auto& c : cases) EXPECT_EQ(FormatByteSize(c.in), c.out) << c.in;
}

TEST(StringUtil, DurationTexts) {
  const struct { int in; std::string out; } cases[] = {
      {0, "00:00:00"},   {3661, "01:01:01"},    {360000, "100:00:00"},
      {-65, "-00:01:05"}, {59, "00:00:59"},     {443105, "123:05:05"},
      {INT_MIN, "-596523:14:08"},
  };
  // Hours are not limited to two digits and negatives get a leading -. INT_MIN is 2147483648 s,
  // which is 596523 h 14 min 8 s.
  for (const auto& c : cases) EXPECT_EQ(FormatSeconds(c.in), c.out) << c.in;
}
