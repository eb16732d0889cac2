/*
 * Signs the three S3 multipart requests through the shared signRequest. Each takes the key path
 * from CanonicalKeyPath and a query from the same AwsUri helpers that build the sent paths, so the
 * signed and sent queries are the same text.
 */
#include "src/cloud/aws/AwsMultipartCredentials.h"

#include "src/cloud/aws/AwsUri.h"

namespace aws {

std::string AwsMultipartCredentials::signInitiate(const std::shared_ptr<cloud::ResRequest>& request) {
  // The sent path carries "?uploads"; in the canonical query it is spelled "uploads=", with the
  // empty value written out.
  return signRequest(request, "POST", CanonicalKeyPath(request), "uploads=", kEmptyPayloadHash, "initiate");
}

std::string AwsMultipartCredentials::signPart(const std::shared_ptr<cloud::ResRequest>& request, int partNumber,
                                              const std::string& uploadId, const std::string& payloadHash) {
  return signRequest(request, "PUT", CanonicalKeyPath(request), PartQuery(partNumber, uploadId), payloadHash,
                     "part");
}

std::string AwsMultipartCredentials::signComplete(const std::shared_ptr<cloud::ResRequest>& request,
                                                  const std::string& uploadId, const std::string& payloadHash) {
  return signRequest(request, "POST", CanonicalKeyPath(request), CompleteQuery(uploadId), payloadHash,
                     "complete");
}

}  // namespace aws
