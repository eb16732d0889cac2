/*
 * Checks SplitUrl against a table in which each case gives the path, the extra part (query and
 * fragment), the host, the port and the scheme value it must yield. The cases that do not split
 * expect the preset a failed split leaves: empty strings, port 80 and scheme 2. A last check fixes
 * the size limits from the side that still splits.
 */
#include "src/Network/http/SplitUrl.h"

#include <gtest/gtest.h>

#include "foundation/StringUtil.h"

TEST(SplitUrlTest, Table) {
  struct Case {
    const char* name;
    std::wstring url;
    std::wstring path, extra, host;
    int port, scheme;
  };
  // Port 80 with scheme 2 and port 443 with scheme 3 follow from the scheme when the URL gives no
  // port or an empty one; an explicit port wins in either scheme.
  const Case cases[] = {
      {"http default port", L"http://example.com/a/b.txt", L"/a/b.txt", L"", L"example.com", 80, 2},
      {"https default port", L"https://bucket.s3.amazonaws.com/key", L"/key", L"",
       L"bucket.s3.amazonaws.com", 443, 3},
      {"explicit port", L"http://127.0.0.1:8080/up", L"/up", L"", L"127.0.0.1", 8080, 2},
      {"https with port", L"https://h.example:8443/", L"/", L"", L"h.example", 8443, 3},
      {"query", L"http://h/p?uploads&x=1", L"/p", L"?uploads&x=1", L"h", 80, 2},
      {"query and fragment", L"http://h/p?a=1#f", L"/p", L"?a=1#f", L"h", 80, 2},
      {"fragment only", L"http://h/p#f", L"/p", L"#f", L"h", 80, 2},
      {"no path", L"https://h", L"", L"", L"h", 443, 3},
      {"no path, query", L"http://h?x", L"", L"?x", L"h", 80, 2},
      {"scheme in capitals", L"HTTPS://H/P", L"/P", L"", L"H", 443, 3},
      {"user and password", L"http://u:p@h:81/x", L"/x", L"", L"h", 81, 2},
      {"ipv6 literal", L"http://[::1]:9000/x", L"/x", L"", L"::1", 9000, 2},
      {"empty port", L"http://h:/x", L"/x", L"", L"h", 80, 2},
      {"dots kept", L"http://h/a/../b", L"/a/../b", L"", L"h", 80, 2},
      // Not split: the preset comes back.
      {"other scheme", L"ftp://h/x", L"", L"", L"", 80, 2},
      {"no scheme", L"h/x", L"", L"", L"", 80, 2},
      {"empty", L"", L"", L"", L"", 80, 2},
      {"no host", L"http:///x", L"", L"", L"", 80, 2},
      {"port not a number", L"http://h:8o/x", L"", L"", L"", 80, 2},
      {"port zero", L"http://h:0/x", L"", L"", L"", 80, 2},
      {"port too big", L"https://h:65536/x", L"", L"", L"", 80, 2},
      {"host too long", L"http://" + std::wstring(256, L'a') + L"/", L"", L"", L"", 80, 2},
      {"path too long", L"http://h/" + std::wstring(2048, L'a'), L"", L"", L"", 80, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UrlParts p = SplitUrl(c.url);
    EXPECT_EQ(WideToUtf8(p.path), WideToUtf8(c.path));
    EXPECT_EQ(WideToUtf8(p.extra), WideToUtf8(c.extra));
    EXPECT_EQ(WideToUtf8(p.host), WideToUtf8(c.host));
    EXPECT_EQ(p.port, c.port);
    EXPECT_EQ(p.scheme, c.scheme);
  }
  // The longest host and path that still split.
  UrlParts p = SplitUrl(L"http://" + std::wstring(255, L'a') + L"/" + std::wstring(2047, L'b'));
  // The table refuses a 256-character host and a 2049-character path (slash included), so 255 and
  // 2048 are the largest that split; the path's size counts its leading slash.
  EXPECT_EQ(p.host.size(), 255u);
  EXPECT_EQ(p.path.size(), 2048u);
}
