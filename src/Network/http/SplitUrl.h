#pragma once
// Splits an http or https URL into the parts that the HTTP client and the
// request signers need. Stateless; never throws.
#include <string>

// Scheme numbers of UrlParts::scheme.
constexpr int kUrlSchemeHttp = 2;
constexpr int kUrlSchemeHttps = 3;

struct UrlParts {
  std::wstring path;   // the URL path with its leading "/"; empty when the URL has none
  std::wstring extra;  // the query with its "?" and a fragment with its "#"; empty when none
  std::wstring host;   // the host name (IPv6 literals without their brackets)
  int port = 80;       // the URL's port, else the scheme's default (80, 443)
  int scheme = kUrlSchemeHttp;
};

// A URL that does not split (another scheme, no host, a bad port, a host above
// 255 characters, a path or extra part above 2,048) gives the preset: empty
// host and path, port 80, scheme http.
UrlParts SplitUrl(const std::wstring& url);
