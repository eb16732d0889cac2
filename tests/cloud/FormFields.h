#pragma once
// Reads back the bodies the form-posting uploaders write, for byte-exact
// checks: the parts of a multipart/form-data body in order, and the values
// of a form-urlencoded body.
#include <map>
#include <string>
#include <vector>

#include "foundation/HttpHeader.h"

struct FormPart {
  std::string name;
  std::string filename;  // "" for a field
  std::string value;     // the field's value or the file's bytes
};

// The parts between the boundary's delimiters; stops at the closing one.
inline std::vector<FormPart> FormParts(const std::string& body, const std::string& boundary = kMultipartBoundary) {
  std::vector<FormPart> parts;
  const std::string delimiter = "--" + boundary;
  size_t at = body.find(delimiter);
  while (at != std::string::npos && body.compare(at + delimiter.size(), 2, "\r\n") == 0) {
    const size_t head = at + delimiter.size() + 2;
    const size_t value = body.find("\r\n\r\n", head);
    const size_t next = body.find("\r\n" + delimiter, value);
    if (value == std::string::npos || next == std::string::npos) break;
    const std::string headers = body.substr(head, value - head);
    FormPart part;
    auto quoted = [&](const std::string& key) {
      const size_t start = headers.find(key + "=\"");
      if (start == std::string::npos) return std::string();
      const size_t from = start + key.size() + 2;
      return headers.substr(from, headers.find('"', from) - from);
    };
    part.name = quoted("name");
    part.filename = quoted("filename");
    part.value = body.substr(value + 4, next - value - 4);
    parts.push_back(part);
    at = next + 2;
  }
  return parts;
}

// The bytes of standard Base64 text (padding optional); stops at the first
// character outside the alphabet.
inline std::string Base64Bytes(const std::string& text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const size_t v = kAlphabet.find(c);
    if (v == std::string::npos) break;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// name -> value of "a=1&b=2", each value percent-decoded ("+" as a blank).
inline std::map<std::string, std::string> UrlFormValues(const std::string& body) {
  auto decode = [](const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '+') {
        out += ' ';
      } else if (text[i] == '%' && i + 2 < text.size()) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  };
  std::map<std::string, std::string> values;
  size_t at = 0;
  while (at <= body.size()) {
    size_t end = body.find('&', at);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(at, end - at);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos) values[decode(pair.substr(0, eq))] = decode(pair.substr(eq + 1));
    at = end + 1;
  }
  return values;
}
