// Uploads to Aliyun OSS end to end through the real Skyhaul2Nat, against
// the local OSS peer that checks every signature with the ali-oss SDK
// (tests/peers/ossfront.js).
#include "tests/cloud/PeerUploadSuite.h"

namespace {

std::string OssUrl(const std::string& bucket, int port) {
  return "http://" + bucket + ".oss-cn-hangzhou.localhost:" + std::to_string(port);
}

const PeerProvider kOss{
    "aliyun",
    "ossfront.js",
    5242880,
    OssUrl,
    {
        {"initiate answered with no XML", "OK"},
        {"initiate without an upload id",
         "<InitiateMultipartUploadResult><Bucket>bk</Bucket></InitiateMultipartUploadResult>"},
        {"initiate of another key",
         "<InitiateMultipartUploadResult><Bucket>bk</Bucket><Key>other.bin</Key><UploadId>0123</UploadId>"
         "</InitiateMultipartUploadResult>"},
    },
    "<SignatureProvided><redacted>",
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Oss, PeerUploadSuite, ::testing::Values(kOss),
                         [](const ::testing::TestParamInfo<PeerProvider>&) { return "oss"; });
