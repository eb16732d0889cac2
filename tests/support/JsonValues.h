#pragma once
// JSON texts as the tests write and compare them: a text parsed into a
// value, a value as compact text, and an event as the event sink receives
// it (compact text and a line break, WriteJson's form).
#include <json/value.h>

#include <string>

// The value of text; a test failure names the text when it does not parse.
Json::Value Parse(const std::string& text);

// Compact JSON of value without the line break: JsonOf(path) is the quoted,
// escaped path as it stands inside a message.
std::string JsonOf(const Json::Value& value);

// json + "\n": the text of one event as the sink gets it.
std::string Text(const std::string& json);
