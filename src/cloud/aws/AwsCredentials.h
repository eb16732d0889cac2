#pragma once
// AWS Signature Version 4 ("AWS4-HMAC-SHA256", service "s3") as the S3
// uploaders use it: the headers host, x-amz-content-sha256 and x-amz-date
// are signed, the host being the one of the configured url (with its port
// when that is not the scheme's default). The subclasses name the request
// (method, path, query, payload hash). Made on the stack for one request.
#include <memory>
#include <string>

#include "src/cloud/Credentials.h"

namespace cloud {
class ResRequest;
}

namespace aws {

// SHA-256 of the empty body.
extern const char kEmptyPayloadHash[];

class AwsCredentials : public cloud::Credentials {
 public:
  // The x-amz-date text the last signature covers (send it as "x-amz-date").
  std::string getAmzDate() const { return m_amzDate; }
  // The raw 32-byte signing key of the scheme.
  static std::string signingKey(const std::string& secretKey, const std::string& region,
                                const std::string& date);
  // The Host text that is signed: the host of url, ":port" when the port
  // is not the scheme's default, IPv6 literals in brackets.
  static std::string signedHost(const std::wstring& url);

 protected:
  // Signs one request and returns the Authorization value. canonicalUri
  // and query are already percent-encoded exactly as they are sent.
  // logSource names the log lines' signer ("obj" logs the single PUT's
  // lines, "complete" the complete request's, anything else only the
  // signature).
  std::string signRequest(const std::shared_ptr<cloud::ResRequest>& request, const std::string& method,
                          const std::string& canonicalUri, const std::string& query,
                          const std::string& payloadHash, const char* logs);
  std::string authorization(const std::shared_ptr<cloud::ResRequest>& request, const std::string& signedHeaders,
                            const std::string& signature);

  std::string m_amzDate;
};

}  // namespace aws
