/*
 * JSON helpers built on ReadJson and WriteJson; JsonOf drops the last character, the line break
 * that WriteJson ends with.
 */
#include "tests/support/JsonValues.h"

#include <gtest/gtest.h>

#include "foundation/JsonText.h"

Json::Value Parse(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(ReadJson(text, v)) << text;
  return v;
}

std::string JsonOf(const Json::Value& value) {
  std::string text = WriteJson(value);
  if (!text.empty()) text.pop_back();
  return text;
}

std::string Text(const std::string& json) { return json + "\n"; }
