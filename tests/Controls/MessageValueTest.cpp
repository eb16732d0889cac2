/*
 * Checks how the text, 32-bit, 64-bit and bool readers treat a member "v" of each JSON type, with
 * the defaults "def", -9 and true for an absent member.
 */
#include <gtest/gtest.h>

#include <climits>

#include "Controls/MessageValue.h"
#include "tests/support/JsonValues.h"

namespace {

// "x" for a value that cannot be read.
template <class F>
std::string Reading(F read, const std::string& member) {
  // The member is wrapped in braces and parsed, and an UnreadableValue throw becomes "x", so one
  // table holds both readings and refusals.
  const Json::Value m = Parse("{" + member + "}");
  try {
    return read(m);
  } catch (const UnreadableValue&) {
    return "x";
  }
}

TEST(MessageValue, ReadingsOfEveryValueType) {
  const auto text = [](const Json::Value& m) { return ReadText(m, "v", "def"); };
  const auto i32 = [](const Json::Value& m) { return std::to_string(ReadInt32(m, "v", -9)); };
  const auto i64 = [](const Json::Value& m) { return std::to_string(ReadInt64(m, "v", -9)); };
  const auto boo = [](const Json::Value& m) { return std::string(ReadBool(m, "v", true) ? "T" : "F"); };
  // Text reads any scalar, and null reads as "". The integer readers turn -2.5 into -2 and refuse
  // values outside their range. The bool reader treats any nonzero number as true. A string reads
  // only as text, and all four readers refuse arrays and objects. Only an absent member gives the
  // default: null reads as empty, 0 or false.
  const struct { const char* member; const char *text, *i32, *i64, *boo; } cases[] = {
      {R"("v":"12")", "12", "x", "x", "x"},
      {R"("v":42)", "42", "42", "42", "T"},
      {R"("v":0)", "0", "0", "0", "F"},
      {R"("v":-2.5)", "-2.5", "-2", "-2", "T"},
      {R"("v":4294967296)", "4294967296", "x", "4294967296", "T"},
      {R"("v":18446744073709551615)", "18446744073709551615", "x", "x", "T"},
      {R"("v":1e30)", "1e+30", "x", "x", "T"},
      {R"("v":true)", "true", "1", "1", "T"},
      {R"("v":false)", "false", "0", "0", "F"},
      {R"("v":null)", "", "0", "0", "F"},
      {R"("other":1)", "def", "-9", "-9", "T"},
      {R"("v":[1])", "x", "x", "x", "x"},
      {R"("v":{})", "x", "x", "x", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    EXPECT_EQ(Reading(text, c.member), c.text);
    EXPECT_EQ(Reading(i32, c.member), c.i32);
    EXPECT_EQ(Reading(i64, c.member), c.i64);
    EXPECT_EQ(Reading(boo, c.member), c.boo);
  }
}

}  // namespace
