/*
 * Keeps headers in a map ordered by name; the constructor presets the multipart Content-Type and
 * Accept through set, and text joins every entry into header lines.
 */
#include "foundation/HttpHeader.h"

#include "foundation/StringUtil.h"

const char kMultipartBoundary[] = "---------------------------7da1d41060a1a";

HttpHeader::HttpHeader() : m_boundary(kMultipartBoundary), m_contentType("multipart/form-data") {
  set("Content-Type", m_contentType + "; boundary=" + m_boundary);
  set("Accept", "*/*");
}

HttpHeader::~HttpHeader() = default;

bool HttpHeader::set(const std::string& name, const std::string& value) {
  // Returns true without storing anything, so an empty value neither adds nor erases a header.
  if (value.empty()) return true;
  if (value.find_first_of("\r\n") != std::string::npos ||
      name.find_first_of("\r\n:") != std::string::npos)
    return false;
  m_headers[name] = value;
  return true;
}

void HttpHeader::setContentLength(int length) { set("Content-Length", IntToString(length)); }

std::string HttpHeader::text() const {
  std::string out;
  for (const auto& [name, value] : m_headers) out += name + ": " + value + "\r\n";
  return out;
}
