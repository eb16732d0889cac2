/*
 * Tests for platform::DecodeUtf8, EncodeUtf8 and IsValidUtf8. Malformed input is replaced with
 * U+FFFD.
 */
#include <gtest/gtest.h>

#include "platform/TextCodec.h"

namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::wstring expected;
};

TEST(TextCodec, DecodesAndReplacesMalformedInput) {
  // A truncated but valid start such as "\xE4\xB8" becomes one U+FFFD. Overlong, surrogate and
  // out-of-range sequences get one U+FFFD per byte, for example two for "\xC0\xAF". The four-byte
  // case expects a single wchar_t, so wchar_t must be 32 bits wide.
  const DecodeCase cases[] = {
      {"ascii", "abc", L"abc"},
      {"two chinese characters", "\xE4\xB8\xAD\xE6\x96\x87", L"\u4E2D\u6587"},
      {"four-byte sequence", "\xF0\x9F\x98\x80", std::wstring(1, static_cast<wchar_t>(0x1F600))},
      {"lone continuation byte", "a\x80z", L"a\uFFFDz"},
      {"truncated sequence at end", "a\xE4\xB8", L"a\uFFFD"},
      {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead byte", "\xFF", L"\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::DecodeUtf8(c.bytes), c.expected);
  }
}

TEST(TextCodec, EncodesAndReplacesInvalidCodePoints) {
  EXPECT_EQ(platform::EncodeUtf8(L"\u4E2D\u6587"), "\xE4\xB8\xAD\xE6\x96\x87");
  std::wstring bad;
  // Both a surrogate and a value above U+10FFFF encode as EF BF BD, the UTF-8 form of U+FFFD.
  bad += static_cast<wchar_t>(0xD800);
  bad += static_cast<wchar_t>(0x110000);
  EXPECT_EQ(platform::EncodeUtf8(bad), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TextCodec, ValidatesUtf8) {
  EXPECT_TRUE(platform::IsValidUtf8("\xE4\xB8\xAD"));
  EXPECT_TRUE(platform::IsValidUtf8(""));
  EXPECT_FALSE(platform::IsValidUtf8("\xE4\xB8"));
  EXPECT_FALSE(platform::IsValidUtf8("\xC0\xAF"));
}

}  // namespace
