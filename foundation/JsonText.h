#pragma once
// The one JSON text form of the system: compact, members in ascending byte
// order of their keys, non-ASCII written as raw UTF-8, one "\n" at the end.
// Reading allows comments and any root; it never throws.
#include <json/value.h>

#include <string>

std::string WriteJson(const Json::Value& value);

// False when the text does not parse (or nests too deeply).
bool ReadJson(const std::string& text, Json::Value& root);
