#pragma once
// The published BCE request signature "bce-auth-v1" as the Baidu uploaders
// use it. Prefix "bce-auth-v1/" + access key + "/" + yyyy-mm-ddThh:mm:ssZ +
// "/3600"; signing key = hex HMAC-SHA256(secret key, prefix); signature =
// hex HMAC-SHA256(signing key, method \n canonical URI \n canonical query
// \n canonical headers). The canonical URI is the path as sent, the query
// its parameters sorted as k=encode(v), and the signed headers are exactly
// host (with its port unless the scheme's default), and of the headers the
// request carries Content-Length, Content-Type and every x-bce-* one. The
// subclasses name the request. Made on the stack for one request.
#include <map>
#include <memory>
#include <string>

#include "src/cloud/Credentials.h"

class HttpHeader;

namespace cloud {
class ResRequest;
}

namespace baidu {

// The BCE SDK's encoding: every byte but A-Z a-z 0-9 - . _ ~ as "%XX"
// (upper-case hex); "/" too unless keepSlash.
std::string BceEncode(const std::string& text, bool keepSlash);

class BaiduCredentials : public cloud::Credentials {
 public:
  // "2024-01-02T03:04:05Z": the request time as the prefix carries it.
  std::string bceTime() const;
  // The Host that is signed: the host of url, ":port" unless the port is
  // the scheme's default.
  static std::string signedHost(const std::wstring& url);

 protected:
  // Fixes the request time (getDate() then gives the "Date" header) and
  // returns the Authorization value of a request to "/" + key (encoded as
  // BaiduUri sends it) with these query parameters and headers (the ones
  // the request will carry, before Authorization and Date).
  std::string signRequest(const std::shared_ptr<cloud::ResRequest>& request, const std::string& method,
                          const std::string& key, const std::map<std::string, std::string>& query,
                          const HttpHeader& headers);
};

}  // namespace baidu
