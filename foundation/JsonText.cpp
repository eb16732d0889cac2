#include "foundation/JsonText.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <memory>
#include <sstream>

namespace {

std::unique_ptr<Json::StreamWriter> MakeWriter() {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  builder["commentStyle"] = "None";
  return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape at text[at]; -1 when there is none.
int EscapedUnit(const std::string& text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool IsHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The text with every escaped surrogate that is not half of a pair written
// as U+FFFD. JSON allows a lone half (JSON.stringify makes one of a text
// cut inside an emoji); jsoncpp refuses a lone high half and makes of a lone
// low one, or of a high one before another escape, bytes that are no UTF-8.
// Browsers read a lone half as U+FFFD. Only strings are touched: comments
// and escaped backslashes stay as they are.
std::string WithLoneSurrogatesReplaced(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == '/' && i + 1 < n && (text[i + 1] == '/' || text[i + 1] == '*')) {
      const size_t end = text[i + 1] == '/' ? text.find_first_of("\r\n", i + 2) : text.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? n : (text[i + 1] == '/' ? end : end + 2);
      out.append(text, i, stop - i);
      i = stop;
      continue;
    }
    out += c;
    ++i;
    if (c != '"') continue;
    while (i < n && text[i] != '"') {
      if (text[i] != '\\') {
        out += text[i++];
        continue;
      }
      const int unit = EscapedUnit(text, i);
      if (IsHighSurrogate(unit) && IsLowSurrogate(EscapedUnit(text, i + 6))) {
        out.append(text, i, 12);
        i += 12;
      } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
        out += "\\ufffd";
        i += 6;
      } else {
        out.append(text, i, std::min<size_t>(2, n - i));  // the escape's first two characters
        i += 2;
      }
    }
    if (i < n) out += text[i++];  // the closing quote
  }
  return out;
}

}  // namespace

std::string WriteJson(const Json::Value& value) {
  // One writer per thread: events are written from every engine thread.
  thread_local std::unique_ptr<Json::StreamWriter> writer = MakeWriter();
  std::ostringstream out;
  writer->write(value, &out);
  out << '\n';
  return out.str();
}

bool ReadJson(const std::string& text, Json::Value& root) {
  try {
    Json::Reader reader(Json::Features::all());
    Json::Value parsed;
    // Most texts hold no "\u" escape and are read as they are, uncopied.
    std::string replaced;
    const bool escapes = text.find("\\u") != std::string::npos;
    if (escapes) replaced = WithLoneSurrogatesReplaced(text);
    if (!reader.parse(escapes ? replaced : text, parsed, false)) return false;
    root.swap(parsed);
    return true;
  } catch (...) {
    // jsoncpp throws on excessive nesting; such text does not parse.
    return false;
  }
}
