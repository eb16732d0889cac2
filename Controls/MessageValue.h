#pragma once
// How a handler reads the fields of a page message. Each reader takes the
// field's default when the member is missing and throws UnreadableValue
// when its type cannot be read that way; dispatch catches it and abandons
// the rest of the message.
#include <json/value.h>

#include <cstdint>
#include <stdexcept>
#include <string>

struct UnreadableValue : std::runtime_error {
  explicit UnreadableValue(const std::string& key) : std::runtime_error("cannot read " + key) {}
};

// A string as sent, a number as its text, "true"/"false", "" for null.
std::string ReadText(const Json::Value& message, const char* key, const std::string& def = "");
// Integers that fit; other numbers truncated toward zero when they fit;
// booleans 1/0; null 0.
int32_t ReadInt32(const Json::Value& message, const char* key, int32_t def = 0);
int64_t ReadInt64(const Json::Value& message, const char* key, int64_t def = 0);
// Numbers true when not zero; null false.
bool ReadBool(const Json::Value& message, const char* key, bool def = false);

// The same readings of one value already taken out of a message.
std::string ValueAsText(const Json::Value& value, const char* key);
int32_t ValueAsInt32(const Json::Value& value, const char* key);
int64_t ValueAsInt64(const Json::Value& value, const char* key);
bool ValueAsBool(const Json::Value& value, const char* key);
