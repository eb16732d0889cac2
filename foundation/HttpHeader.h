#pragma once
// The request headers of one upload request. Starts with a multipart
// Content-Type and "Accept: */*"; names are case-sensitive and ordered
// byte-wise. Built on the stack for each request.
#include <map>
#include <string>

class HttpHeader {
 public:
  HttpHeader();
  virtual ~HttpHeader();

  // An empty value is ignored. A value holding CR or LF is refused (it
  // would inject headers) and returns false.
  bool set(const std::string& name, const std::string& value);
  void setContentLength(int length);
  // Every entry as "name: value\r\n", in map order; no blank line after.
  std::string text() const;

  std::string m_boundary;
  std::string m_contentType;
  // Uploaders whose requests must not carry the preset multipart
  // Content-Type erase that entry here directly.
  std::map<std::string, std::string> m_headers;
};

// The multipart boundary of every form body and header set.
extern const char kMultipartBoundary[];
