// Uploads to Baidu BOS end to end through the real Skyhaul2Nat, against the
// local BOS peer that checks every signature with the BCE SDK
// (tests/peers/bosfront.js).
#include "tests/cloud/PeerUploadSuite.h"

namespace {

std::string BosUrl(const std::string& bucket, int port) {
  return "http://" + bucket + ".bj.bcebos.localhost:" + std::to_string(port);
}

const PeerProvider kBos{
    "bos",
    "bosfront.js",
    4194304,
    BosUrl,
    {
        {"initiate answered with no JSON", "OK"},
        {"initiate answered with a JSON array", "[\"uploadId\"]"},
        {"initiate without an upload id", "{\"bucket\":\"bk\",\"key\":\"x.bin\"}"},
        {"initiate with an upload id that is no text", "{\"bucket\":\"bk\",\"key\":\"x.bin\",\"uploadId\":7}"},
        {"initiate of another key", "{\"bucket\":\"bk\",\"key\":\"other.bin\",\"uploadId\":\"0123\"}"},
    },
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Bos, PeerUploadSuite, ::testing::Values(kBos),
                         [](const ::testing::TestParamInfo<PeerProvider>&) { return "bos"; });
