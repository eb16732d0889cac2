/*
 * Signs the single PUT of a whole file with an empty query and the caller's hex payload hash,
 * logging under the "obj" tag.
 */
#include "src/cloud/aws/AwsObjCredentials.h"

#include "src/cloud/aws/AwsUri.h"

namespace aws {

std::string AwsObjCredentials::sign(const std::shared_ptr<cloud::ResRequest>& request,
                                    const std::string& payloadHash) {
  return signRequest(request, "PUT", CanonicalKeyPath(request), "", payloadHash, "obj");
}

}  // namespace aws
