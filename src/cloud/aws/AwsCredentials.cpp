/*
 * Builds AWS Signature Version 4 values for S3 requests. signRequest stamps the request time
 * through the base's now() and keeps the x-amz-date text in m_amzDate for the caller's header. It
 * then assembles the canonical request and the string to sign, derives the key with signingKey,
 * and hands the hex signature to authorization for the header value. signedHost supplies the host
 * line of the canonical headers.
 */
#include "src/cloud/aws/AwsCredentials.h"

#include "src/Biz/Log.h"
#include "src/Network/http/SplitUrl.h"
#include "src/cloud/ResRequest.h"
#include "foundation/Digest.h"
#include "foundation/StringUtil.h"

namespace aws {

const char kEmptyPayloadHash[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

namespace {
const char kSignedHeaders[] = "host;x-amz-content-sha256;x-amz-date";
}

std::string AwsCredentials::signingKey(const std::string& secretKey, const std::string& region,
                                       const std::string& date) {
  // Each HMAC step passes its raw digest on as the next key: the date, then the region, then "s3",
  // then "aws4_request". Only the final signature is hex-encoded.
  std::string kDate = HmacSha256("AWS4" + secretKey, date);
  std::string kRegion = HmacSha256(kDate, region);
  std::string kService = HmacSha256(kRegion, "s3");
  return HmacSha256(kService, "aws4_request");
}

std::string AwsCredentials::signedHost(const std::wstring& url) {
  UrlParts parts = SplitUrl(url);
  std::string host = WideToUtf8(parts.host);
  // A host containing ':' is taken as an IPv6 literal and bracketed, so an appended port stays
  // separable; for example, ::1 on port 8080 gives "[::1]:8080".
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  int defaultPort = parts.scheme == kUrlSchemeHttps ? 443 : 80;
  // For example, https on port 443 gives the bare host, while http on port 8080 gives "host:8080".
  if (parts.port != defaultPort) host += ":" + IntToString(parts.port);
  return host;
}

std::string AwsCredentials::signRequest(const std::shared_ptr<cloud::ResRequest>& request,
                                        const std::string& method, const std::string& canonicalUri,
                                        const std::string& query, const std::string& payloadHash,
                                        const char* logs) {
  const std::string which = logs ? logs : "";
  now();
  // now() is called just before this so that isoTime and dateStamp both format this request's
  // moment. m_amzDate is what callers later send as x-amz-date, so it must be the same text the
  // signature covers.
  m_amzDate = isoTime();
  // Each header line ends in "\n", so joining with the next "\n" leaves the blank line the scheme
  // puts before the signed-header list. These names must match kSignedHeaders in order.
  std::string canonicalHeaders = "host:" + signedHost(request->m_url) + "\n" +
                                 "x-amz-content-sha256:" + payloadHash + "\n" + "x-amz-date:" + m_amzDate + "\n";
  std::string canonicalRequest = method + "\n" + canonicalUri + "\n" + query + "\n" + canonicalHeaders + "\n" +
                                 kSignedHeaders + "\n" + payloadHash;
  std::string requestHash = Sha256Hex(canonicalRequest);
  std::string date = dateStamp();
  std::string scope = date + "/" + request->m_region + "/s3/aws4_request";
  std::string stringToSign = "AWS4-HMAC-SHA256\n" + m_amzDate + "\n" + scope + "\n" + requestHash;
  // Uses the same date and m_region as scope, so the key and the credential scope name the same
  // day and region.
  std::string key = signingKey(request->m_sk, request->m_region, date);
  std::string signature = HmacSha256Hex(key, stringToSign);
  std::string value = authorization(request, kSignedHeaders, signature);

  // The logs tag only chooses which debug lines appear; the returned value is the same for any
  // tag.
  if (which == "obj" || which == "complete" || which == "initiate") {
    LOG_DEBUG("Canonical Request:\n" << canonicalRequest);
    LOG_DEBUG("Canonical Request SHA256Hash:" << requestHash);
  }
  if (which == "obj") LOG_DEBUG("StringToSign：\n" << stringToSign);
  if (which == "complete") LOG_DEBUG("stringToSign:\n" << stringToSign);
  // The signing key, the signature and the Authorization value stand for
  // the secret key: they never reach the log.
  if (which == "obj" || which == "complete") LOG_DEBUG("SigningKey：\n" << "<redacted>");
  if (which == "obj" || which == "complete" || which == "part") LOG_DEBUG("Signature：\n" << "<redacted>");
  if (which == "obj") LOG_DEBUG("Authorization:\n" << "<redacted>");
  return value;
}

std::string AwsCredentials::authorization(const std::shared_ptr<cloud::ResRequest>& request,
                                          const std::string& signedHeaders, const std::string& signature) {
  return "AWS4-HMAC-SHA256 Credential=" + request->m_ak + "/" + dateStamp() + "/" + request->m_region +
         "/s3/aws4_request,SignedHeaders=" + signedHeaders + ",Signature=" + signature;
}

}  // namespace aws
