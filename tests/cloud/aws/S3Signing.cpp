/*
 * Signs one request as the S3 uploaders do, with the wall clock held at a chosen second. The four
 * signer kinds map onto the object credentials or the three multipart calls.
 */
#include "tests/cloud/aws/S3Signing.h"

#include "platform/Clock.h"
#include "src/cloud/aws/AwsMultipartCredentials.h"
#include "src/cloud/aws/AwsObjCredentials.h"

namespace {

// The wall clock reads `when` while it lives; the real clock comes back
// even when a signer throws.
struct PinnedClock {
  explicit PinnedClock(std::time_t when) { platform::SetWallClockSource([when] { return when; }); }
  ~PinnedClock() { platform::SetWallClockSource(nullptr); }
};

}  // namespace

S3Signature SignAt(std::time_t when, S3Signer signer, const std::shared_ptr<cloud::ResRequest>& request,
                   int partNumber, const std::string& uploadId, const std::string& payloadHash) {
  // The clock is pinned before any credentials object is built, so the signature and the date are
  // both taken at `when`.
  PinnedClock clock(when);
  S3Signature out;
  if (signer == S3Signer::Object) {
    aws::AwsObjCredentials credentials;
    out.authorization = credentials.sign(request, payloadHash);
    // The date comes from the same credentials object that signed, so it matches the time inside
    // the Authorization value.
    out.amzDate = credentials.getAmzDate();
  } else {
    aws::AwsMultipartCredentials credentials;
    if (signer == S3Signer::Initiate)
      out.authorization = credentials.signInitiate(request);
    else if (signer == S3Signer::Part)
      out.authorization = credentials.signPart(request, partNumber, uploadId, payloadHash);
    else
      out.authorization = credentials.signComplete(request, uploadId, payloadHash);
    out.amzDate = credentials.getAmzDate();
  }
  return out;
}
