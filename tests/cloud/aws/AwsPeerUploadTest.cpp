// Uploads to Amazon S3 end to end through the real Skyhaul2Nat, as for
// every provider of the peer suite: s3rver behind the front that checks
// every Signature V4 with the aws4 package (tests/peers/s3front.js).
#include "tests/cloud/aws/S3Peer.h"

#include "foundation/Digest.h"
#include "tests/cloud/PeerUploadSuite.h"

namespace {

std::vector<std::string> S3PeerArgs(const std::string& dir) { return {"--dir", dir + "/store"}; }

std::string S3Url(const std::string& bucket, int port) {
  return "http://" + bucket + ".s3.us-east-1.localhost:" + std::to_string(port);
}

const PeerProvider kS3{
    "aws",
    "s3front.js",
    5242880,
    S3Url,
    {
        {"initiate answered with no XML", "OK"},
        {"initiate without an upload id",
         "<InitiateMultipartUploadResult><Bucket>bk</Bucket></InitiateMultipartUploadResult>"},
    },
    "<SignatureProvided><redacted></SignatureProvided>",
    "Signature=",  // of "AWS4-HMAC-SHA256 Credential=..., Signature=..."
    "\n",
    "us-east-1",
    S3PeerArgs,
    false,
    [](const std::string& bytes) { return Sha256Hex(bytes); },  // a part's payload hash
};

}  // namespace

const PeerProvider& S3Peer() { return kS3; }

INSTANTIATE_TEST_SUITE_P(S3, PeerUploadSuite, ::testing::Values(kS3),
                         [](const ::testing::TestParamInfo<PeerProvider>&) { return "s3"; });
