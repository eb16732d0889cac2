#pragma once
// The one JSON text form of the system: compact, members in ascending byte
// order of their keys, non-ASCII written as raw UTF-8, one "\n" at the end.
// Reading allows comments and any root, reads an escaped surrogate that is
// not half of a pair as U+FFFD (as browsers do), and never throws.
#include <json/value.h>

#include <string>

std::string WriteJson(const Json::Value& value);

// False when the text does not parse (or nests too deeply).
bool ReadJson(const std::string& text, Json::Value& root);
