/*
 * Checks the JSON text helpers. WriteJson must give compact, key-sorted output ending in a line
 * break. ReadJson must accept comments and any root value, refuse broken or very deeply nested
 * text, and read lone UTF-16 surrogate escapes.
 */
#include <gtest/gtest.h>

#include "foundation/JsonText.h"

TEST(JsonText, WritesCompactSortedUtf8WithLineBreak) {
  Json::Value v;
  v["name"] = "open_files";
  v["files"][0]["nameLoc"] = "\xE4\xB8\xAD\"\x01";
  v["id"] = 3;
  EXPECT_EQ(WriteJson(v),
            "{\"files\":[{\"nameLoc\":\"\xE4\xB8\xAD\\\"\\u0001\"}],\"id\":3,\"name\":\"open_files\"}\n");
}

TEST(JsonText, ReadsCommentsAndAnyRootButNotBrokenOrDeepText) {
  Json::Value v;
  EXPECT_TRUE(ReadJson("{\"name\":\"x\"} // trailing comment", v));
  EXPECT_EQ(v["name"].asString(), "x");
  EXPECT_TRUE(ReadJson("/* c */ [1,2]", v));
  EXPECT_TRUE(v.isArray());
  EXPECT_FALSE(ReadJson("{\"name\":", v));
  // 100000 opening brackets must be refused as nesting too deep.
  EXPECT_FALSE(ReadJson(std::string(100000, '['), v));
}

// JSON.stringify of a text cut inside an emoji holds a lone surrogate
// escape; JSON allows it, and browsers read it as U+FFFD.
TEST(JsonText, ReadsALoneSurrogateEscapeAsTheReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    const char* name;
    std::string text;
    std::string expected;  // the member "a" as read
  } cases[] = {
      {"a lone high half at the end", R"({"a":"photo\ud83d"})", "photo" + fffd},
      {"a lone high half before a character", R"({"a":"\uD83Dx"})", fffd + "x"},
      {"a lone low half", R"({"a":"\ude00.jpg"})", fffd + ".jpg"},
      {"a high half before an escape that is no low half", R"({"a":"\ud83d\u0041"})", fffd + "A"},
      {"a high half before a pair", R"({"a":"\ud83d\ud83d\ude00"})", fffd + "\xF0\x9F\x98\x80"},
      {"two low halves", R"({"a":"\udc00\udc00"})", fffd + fffd},
      {"a pair stays a pair", R"({"a":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
      {"an escaped backslash before u is no escape", R"({"a":"\\ud83d"})", "\\ud83d"},
      {"other escapes stay", R"({"a":"\"\\\/\n\u00e4"})", "\"\\/\n\xC3\xA4"},
      {"a lone half in a key and in the value", R"({"\ud800":1,"a":"\udfff"})", fffd},
      {"a comment is not read as text", "/* \"\\ud83d */ {\"a\":\"\\ud83d\"} // \" \\ude00", fffd},
      {"a slash inside a string starts no comment", R"({"a":"//\ud83d"})", "//" + fffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value v;
    ASSERT_TRUE(ReadJson(c.text, v));
    EXPECT_EQ(v["a"].asString(), c.expected);
  }
  Json::Value v;
  ASSERT_TRUE(ReadJson(R"({"\ud800":1})", v));
  // Keys get the same replacement, so the member is found under the UTF-8 text of U+FFFD.
  EXPECT_TRUE(v.isMember("\xEF\xBF\xBD"));
  EXPECT_FALSE(ReadJson(R"({"a":"\ud83d)", v)) << "an unclosed string still does not parse";
  EXPECT_FALSE(ReadJson(R"({"a":"\ud8"})", v)) << "a short escape still does not parse";
}
