/*
 * Reads JSON values, or named members of a message, as text, 32- or 64-bit integers or bools. Each
 * Read* function returns its default only when the message is not an object or lacks the member.
 * Otherwise the matching ValueAs* reader converts the value or throws UnreadableValue.
 */
#include "Controls/MessageValue.h"

#include <cmath>
#include <limits>

namespace {

template <class Int>
Int NumberAs(const Json::Value& v, const char* key) {
  using Limits = std::numeric_limits<Int>;
  // jsoncpp's isInt64 is also true for a real value that is a whole number in range, so 5.0 is
  // read here exactly.
  if (v.isInt64()) {
    const int64_t i = v.asInt64();
    if (i < static_cast<int64_t>(Limits::min()) || i > static_cast<int64_t>(Limits::max()))
      throw UnreadableValue(key);
    return static_cast<Int>(i);
  }
  if (v.isUInt64()) {
    const uint64_t u = v.asUInt64();
    if (u > static_cast<uint64_t>(Limits::max())) throw UnreadableValue(key);
    return static_cast<Int>(u);
  }
  // A real number: truncated toward zero when it fits.
  const double d = std::trunc(v.asDouble());
  // The upper bound is -min, which is max + 1 and exact as a double, while int64's max would round
  // up to 2^63. So for int32, d must lie in [-2147483648, 2147483648): 3.9 gives 3, -2.7 gives -2,
  // and NaN fails both tests and throws.
  if (!(d >= static_cast<double>(Limits::min()) && d < -static_cast<double>(Limits::min())))
    throw UnreadableValue(key);
  return static_cast<Int>(d);
}

template <class Int>
Int ValueAsInt(const Json::Value& v, const char* key) {
  switch (v.type()) {
    case Json::nullValue: return 0;
    case Json::booleanValue: return v.asBool() ? 1 : 0;
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue: return NumberAs<Int>(v, key);
    // Strings, arrays and objects throw, so a quoted "5" is not read as 5.
    default: throw UnreadableValue(key);
  }
}

}  // namespace

std::string ValueAsText(const Json::Value& v, const char* key) {
  switch (v.type()) {
    case Json::nullValue: return "";
    case Json::stringValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue: return v.asString();
    default: throw UnreadableValue(key);
  }
}

int32_t ValueAsInt32(const Json::Value& v, const char* key) { return ValueAsInt<int32_t>(v, key); }

int64_t ValueAsInt64(const Json::Value& v, const char* key) { return ValueAsInt<int64_t>(v, key); }

bool ValueAsBool(const Json::Value& v, const char* key) {
  switch (v.type()) {
    case Json::nullValue: return false;
    case Json::booleanValue: return v.asBool();
    case Json::intValue: return v.asInt64() != 0;
    case Json::uintValue: return v.asUInt64() != 0;
    case Json::realValue: return v.asDouble() != 0.0;
    default: throw UnreadableValue(key);
  }
}

std::string ReadText(const Json::Value& m, const char* key, const std::string& def) {
  // A member that is present but null is read, not defaulted: {"n": null} gives "" here, and
  // ReadInt32 gives 0 whatever def is.
  return m.isObject() && m.isMember(key) ? ValueAsText(m[key], key) : def;
}

int32_t ReadInt32(const Json::Value& m, const char* key, int32_t def) {
  return m.isObject() && m.isMember(key) ? ValueAsInt32(m[key], key) : def;
}

int64_t ReadInt64(const Json::Value& m, const char* key, int64_t def) {
  return m.isObject() && m.isMember(key) ? ValueAsInt64(m[key], key) : def;
}

bool ReadBool(const Json::Value& m, const char* key, bool def) {
  return m.isObject() && m.isMember(key) ? ValueAsBool(m[key], key) : def;
}
