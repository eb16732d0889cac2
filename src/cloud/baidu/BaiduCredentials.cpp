/*
 * Computes bce-auth-v1 Authorization values for BOS requests. signRequest stamps the time with
 * now(), builds the prefix from the access key and bceTime, and derives a signing key from it. It
 * then canonicalizes the path, the query and a chosen set of headers, and signs them. Callers must
 * fill every Content-Type, Content-Length and x-bce-* header they will send before calling, and
 * add Authorization and Date afterwards.
 */
#include "src/cloud/baidu/BaiduCredentials.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/Digest.h"
#include "foundation/HttpHeader.h"
#include "foundation/StringUtil.h"
#include "src/Biz/Log.h"
#include "src/Network/http/SplitUrl.h"
#include "src/cloud/ResRequest.h"

namespace baidu {

std::string BceEncode(const std::string& text, bool keepSlash) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alnum || c == '-' || c == '.' || c == '_' || c == '~' || (keepSlash && c == '/')) {
      out.push_back(static_cast<char>(c));
    } else {
      // c>>4 and c&15 pick the two upper-case hex digits; for example, byte 0x2F gives "%2F".
      out += {'%', kDigits[c >> 4], kDigits[c & 15]};
    }
  }
  return out;
}

std::string BaiduCredentials::bceTime() const {
  char text[64];
  // m_time holds struct tm fields, so years count from 1900 and months from 0: tm_year 124 with
  // tm_mon 0 prints as 2024-01.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", m_time.tm_year + 1900, m_time.tm_mon + 1,
                m_time.tm_mday, m_time.tm_hour, m_time.tm_min, m_time.tm_sec);
  return text;
}

std::string BaiduCredentials::signedHost(const std::wstring& url) {
  UrlParts parts = SplitUrl(url);
  std::string host = WideToUtf8(parts.host);
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  // For example, http on port 8080 gives "host:8080" and https on port 443 gives the bare host. A
  // host containing ':' is bracketed first.
  if (parts.port != (parts.scheme == kUrlSchemeHttps ? 443 : 80)) host += ":" + IntToString(parts.port);
  return host;
}

std::string BaiduCredentials::signRequest(const std::shared_ptr<cloud::ResRequest>& request,
                                          const std::string& method, const std::string& key,
                                          const std::map<std::string, std::string>& query,
                                          const HttpHeader& headers) {
  now();
  const std::string prefix = "bce-auth-v1/" + request->m_ak + "/" + bceTime() + "/3600";
  // The signing key is the hex text of this HMAC, and that text, not raw bytes, keys the final
  // HMAC.
  const std::string signingKey = HmacSha256Hex(request->m_sk, prefix);

  std::vector<std::string> params;
  // Both names and values are encoded, "/" included. An empty value still leaves "=", so
  // {"uploads",""} gives "uploads=". Sorting the encoded pairs puts "partNumber=3" before
  // "uploadId=…".
  for (const auto& [name, value] : query) params.push_back(BceEncode(name, false) + "=" + BceEncode(value, false));
  std::sort(params.begin(), params.end());

  // By lower-case name; a name sent twice in other cases would be signed once.
  std::map<std::string, std::string> signedHeaders{{"host", signedHost(request->m_url)}};
  for (const auto& [name, value] : headers.m_headers) {
    const std::string lower = boost::algorithm::to_lower_copy(name);
    // Only these headers are signed, with their values trimmed of surrounding blanks. Date,
    // Authorization and any other header the request carries stay outside the signature.
    if (lower == "content-length" || lower == "content-type" || lower.rfind("x-bce-", 0) == 0)
      signedHeaders[lower] = boost::algorithm::trim_copy(value);
  }
  std::vector<std::string> lines;
  // Values are encoded with "/" as %2F, so a Content-Type of "text/plain" is signed as
  // "content-type:text%2Fplain".
  for (const auto& [name, value] : signedHeaders) lines.push_back(BceEncode(name, false) + ":" + BceEncode(value, false));
  // The scheme sorts the lines, and lists the names in the lines' order.
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> names;
  // Sorting whole lines can differ from sorting names, because '-' sorts before ':'. For example,
  // "x-bce-a-b:…" precedes "x-bce-a:…" even though the map holds x-bce-a first, so the name list
  // is read from the sorted lines.
  for (const std::string& line : lines) names.push_back(line.substr(0, line.find(':')));
  const std::string canonicalHeaders = boost::algorithm::join(lines, "\n");
  // The key is encoded with "/" kept and placed after "/". The header block ends at its last line,
  // with no trailing newline.
  const std::string canonicalRequest = method + "\n/" + BceEncode(key, true) + "\n" +
                                       boost::algorithm::join(params, "&") + "\n" + canonicalHeaders;
  const std::string signature = HmacSha256Hex(signingKey, canonicalRequest);
  // The value is the prefix, the ';'-joined signed names and the signature, separated by '/'.
  const std::string authorization = prefix + "/" + boost::algorithm::join(names, ";") + "/" + signature;

  LOG_DEBUG("CanonicalHeaders：" << canonicalHeaders);
  LOG_DEBUG("CanonicalRequest：\n" << canonicalRequest << "\n");
  // The signing key, the signature and the Authorization value stand for
  // the secret key: they never reach the log.
  LOG_DEBUG("SigningKey：" << "<redacted>");
  LOG_DEBUG("Signature：" << "<redacted>");
  LOG_DEBUG("认证字符串：" << "<redacted>");
  return authorization;
}

}  // namespace baidu
