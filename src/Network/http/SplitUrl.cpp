#include "src/Network/http/SplitUrl.h"

#include <cwctype>

namespace {

constexpr size_t kMaxHost = 255;
constexpr size_t kMaxPath = 2048;

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return i == a.size() && !b[i];
}

bool Split(const std::wstring& url, UrlParts& out) {
  size_t sep = url.find(L"://");
  if (sep == std::wstring::npos) return false;
  std::wstring scheme = url.substr(0, sep);
  if (EqualsNoCase(scheme, L"http")) {
    out.scheme = kUrlSchemeHttp;
    out.port = 80;
  } else if (EqualsNoCase(scheme, L"https")) {
    out.scheme = kUrlSchemeHttps;
    out.port = 443;
  } else {
    return false;
  }

  size_t start = sep + 3;
  size_t end = url.find_first_of(L"/?#", start);
  if (end == std::wstring::npos) end = url.size();
  std::wstring authority = url.substr(start, end - start);
  // User name and password are not used; the host follows them.
  size_t at = authority.rfind(L'@');
  if (at != std::wstring::npos) authority.erase(0, at + 1);

  std::wstring host;
  std::wstring port;
  if (!authority.empty() && authority[0] == L'[') {
    size_t close = authority.find(L']');
    if (close == std::wstring::npos) return false;
    host = authority.substr(1, close - 1);
    std::wstring rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != L':') return false;
      port = rest.substr(1);
    }
  } else {
    size_t colon = authority.find(L':');
    host = authority.substr(0, colon);
    if (colon != std::wstring::npos) port = authority.substr(colon + 1);
  }
  if (host.empty() || host.size() > kMaxHost) return false;
  if (!port.empty()) {
    if (port.size() > 5) return false;
    int value = 0;
    for (wchar_t c : port) {
      if (c < L'0' || c > L'9') return false;
      value = value * 10 + (c - L'0');
    }
    if (value <= 0 || value > 65535) return false;
    out.port = value;
  }

  size_t extraAt = url.find_first_of(L"?#", end);
  if (extraAt == std::wstring::npos) extraAt = url.size();
  out.path = url.substr(end, extraAt - end);
  out.extra = url.substr(extraAt);
  if (out.path.size() > kMaxPath || out.extra.size() > kMaxPath) return false;
  out.host = host;
  return true;
}

}  // namespace

UrlParts SplitUrl(const std::wstring& url) {
  UrlParts parts;
  if (!Split(url, parts)) return UrlParts();
  return parts;
}
