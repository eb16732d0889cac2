/*
 * Percent-encodes keys and upload ids for S3 and builds the sent paths from the same helpers the
 * signers use. As a result, the path on the wire and the canonical URI and query are the same
 * text.
 */
#include "src/cloud/aws/AwsUri.h"

#include "src/cloud/ResRequest.h"
#include "foundation/StringUtil.h"

namespace aws {

std::string UriEncode(const std::string& text, bool keepSlash) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Iterating as unsigned char keeps bytes above 0x7F non-negative, so the shifts below yield two
  // valid hex-digit indexes.
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~' || (keepSlash && c == '/');
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // Writes the high nibble, then the low one: the byte 0xE4 becomes "%E4", and a space becomes
      // "%20".
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 15]);
    }
  }
  return out;
}

std::string CanonicalKeyPath(const std::shared_ptr<cloud::ResRequest>& request) {
  // keepSlash leaves "/" literal so a folder in the key stays part of the path: "a b/c.png"
  // becomes "/a%20b/c.png".
  return "/" + UriEncode(request->key(), true);
}

std::string PartQuery(int partNumber, const std::string& uploadId) {
  // The upload id is encoded with "/" as well, since it is a query value.
  return "partNumber=" + IntToString(partNumber) + "&uploadId=" + UriEncode(uploadId, false);
}

std::string CompleteQuery(const std::string& uploadId) { return "uploadId=" + UriEncode(uploadId, false); }

std::wstring AwsUri::objectPath(const std::shared_ptr<cloud::ResRequest>& request) {
  return AnsiToWide(CanonicalKeyPath(request));
}

std::wstring AwsUri::initiatePath(const std::shared_ptr<cloud::ResRequest>& request) {
  return AnsiToWide(CanonicalKeyPath(request) + "?uploads");
}

std::wstring AwsUri::completePath(const std::shared_ptr<cloud::ResRequest>& request,
                                  const cloud::CloudResult& result) {
  return AnsiToWide(CanonicalKeyPath(request) + "?" + CompleteQuery(result.uploadId));
}

// The parameters come in sorted order (partNumber before uploadId), the same string PartQuery
// gives the signer.
std::wstring AwsUri::partPath(const std::shared_ptr<cloud::ResRequest>& request, int partNumber,
                              const cloud::CloudResult& result) {
  return AnsiToWide(CanonicalKeyPath(request) + "?" + PartQuery(partNumber, result.uploadId));
}

}  // namespace aws
