/*
 * Helpers that build a TransferRequest from the HTTP client's request and keep secrets out of what
 * is logged. SplitHeaderLines breaks a header block into non-empty lines for both
 * MakeTransferRequest and LoggableHeaders. LoggableUrl hides whatever comes before the host's "@"
 * in a URL's authority. LoggableHeaders replaces the values of credential headers. LoggableReply
 * removes echoed signatures and secret-named JSON members from response bodies.
 */
#include "src/Network/http/ClientRequest.h"

#include <boost/algorithm/string/predicate.hpp>

#include <locale>
#include <utility>

#include "foundation/JsonText.h"
#include "foundation/StringUtil.h"

namespace {

// Matches the four credential headers by their whole name, and any name ending in security-token,
// all without regard to case.
bool IsSecretHeader(const std::string& name) {
  // Header names are ASCII: compared without the process's locale.
  const std::locale& ascii = std::locale::classic();
  static const char* const kNames[] = {"Authorization", "Proxy-Authorization", "Cookie",
                                       "Set-Cookie"};
  for (const char* n : kNames)
    if (boost::algorithm::iequals(name, n, ascii)) return true;
  // Temporary credentials travel as "x-amz-security-token" and the like.
  return boost::algorithm::iends_with(name, "security-token", ascii);
}

// S3 and OSS echo the signature of a refused request in their error
// document; it is a part of the Authorization value.
std::string WithoutProvidedSignature(std::string body) {
  static const std::string kOpen = "<SignatureProvided>";
  static const std::string kClose = "</SignatureProvided>";
  // Each search restarts one past the opening tag, after the value has been replaced by
  // "<redacted>". When the closing tag is missing, everything after the opening tag is replaced.
  for (size_t at = body.find(kOpen); at != std::string::npos; at = body.find(kOpen, at + 1)) {
    const size_t start = at + kOpen.size();
    size_t end = body.find(kClose, start);
    if (end == std::string::npos) end = body.size();
    body.replace(start, end - start, "<redacted>");
  }
  return body;
}

}  // namespace

std::vector<std::string> SplitHeaderLines(const std::string& block) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Using <= keeps the last line of a block that has no final line feed. For example, "A:
  // 1\r\n\r\nB: 2" gives "A: 1" and "B: 2"; the bare "\r" line is dropped.
  while (start <= block.size()) {
    size_t end = block.find('\n', start);
    if (end == std::string::npos) end = block.size();
    std::string line = block.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::wstring LoggableUrl(const std::wstring& url) {
  const size_t sep = url.find(L"://");
  if (sep == std::wstring::npos) return url;
  const size_t start = sep + 3;
  size_t end = url.find_first_of(L"/?#", start);
  if (end == std::wstring::npos) end = url.size();
  // The host follows the last "@" of the authority, as the client reads it.
  const size_t at = url.rfind(L'@', end - 1);
  if (at == std::wstring::npos || at < start) return url;
  return url.substr(0, start) + L"<redacted>" + url.substr(at);
}

std::string LoggableHeaders(const std::string& block) {
  std::string out;
  for (const std::string& line : SplitHeaderLines(block)) {
    size_t colon = line.find(':');
    // A line without a colon is passed through as it is.
    if (colon != std::string::npos && IsSecretHeader(line.substr(0, colon)))
      out += line.substr(0, colon) + ": <redacted>";
    else
      out += line;
    out += '\n';
  }
  return out;
}

std::string LoggableReply(const std::string& text) {
  const std::string body = WithoutProvidedSignature(text);
  const std::locale& ascii = std::locale::classic();
  // A body is parsed only if it contains "secret" somewhere. Only the top-level members of a JSON
  // object are redacted; any other body comes back with just the signature removed.
  if (!boost::algorithm::icontains(body, "secret", ascii)) return body;
  Json::Value root;
  if (!ReadJson(body, root) || !root.isObject()) return body;
  for (const std::string& name : root.getMemberNames())
    if (boost::algorithm::icontains(name, "secret", ascii)) root[name] = "<redacted>";
  return WriteJson(root);
}

Brevak::Net::TransferRequest MakeTransferRequest(const UrlParts& parts, std::wstring object, const std::wstring& verb,
                                                 const std::wstring& agent, const std::string& headerBlock,
                                                 const char* body, int bodyLength, int chunkSize,
                                                 const StopFlag& stop) {
  // The target must start with "/": an empty object, or one that is only a query or fragment, gets
  // one, so "?x=1" becomes "/?x=1".
  if (object.empty() || object[0] == L'?' || object[0] == L'#') object = L"/" + object;
  Brevak::Net::TransferRequest r;
  r.method = WideToUtf8(verb);
  r.https = parts.scheme == kUrlSchemeHttps;
  r.host = WideToUtf8(parts.host);
  r.port = parts.port;
  r.target = WideToUtf8(object);
  r.agent = WideToUtf8(agent);
  r.headers = SplitHeaderLines(headerBlock);
  r.body = body;
  // A zero or negative length means no body. A non-positive chunk size falls back to 0x20000, the
  // TransferRequest default.
  r.bodyLength = bodyLength > 0 ? static_cast<size_t>(bodyLength) : 0;
  r.chunkSize = chunkSize > 0 ? static_cast<size_t>(chunkSize) : 0x20000;
  r.caFile = Brevak::Net::ConfiguredCaFile();
  r.responseLimitMs = Brevak::Net::ConfiguredResponseLimitMs();
  // stop is captured by value, so the lambda does not refer to the caller's parameter after this
  // function returns.
  r.stopped = [stop] { return IsStopped(stop); };
  return r;
}
