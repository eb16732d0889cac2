// The OSS signatures of the four requests against fixed vectors computed
// with the ali-oss SDK, and the request paths that go with them.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "foundation/StringUtil.h"
#include "platform/Clock.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/aliyun/AliyunMultipartCredentials.h"
#include "src/cloud/aliyun/AliyunObjCredentials.h"
#include "src/cloud/aliyun/AliyunUri.h"

namespace {

enum class Signer { Object, Initiate, Part, Complete };

struct Vector {
  const char* name;
  Signer signer;
  const char* folder;
  const char* ext;
  const char* contentType;
  const char* expected;  // the Authorization value
  const char* path;      // the request target
};

// Every request is signed at 2024-01-02 03:04:05 UTC ("Tue, 02 Jan 2024
// 03:04:05 GMT") for bucket "bk" with the access key LTAIEXAMPLE, the
// secret key "ossSecret/Example+Key=", the checksum
// 5d41402abc4b2a76b9719d911017c592, part 3 and the upload id
// 0004B9894A22E5B1888A1E29F823ABCD. Each expected value was computed once
// with ali-oss 6.23.0 (signUtils.buildCanonicalString and
// signUtils.authorization over the verb, the Content-Type sent, the Date,
// "/bk/" + the raw key and the sub-resources).
const char kFolder[] = "my docs/\xe7\x85\xa7\xe7\x89\x87 2024";  // "my docs/照片 2024"
const char kKeyPath[] = "/my%20docs/%E7%85%A7%E7%89%87%202024/5d41402abc4b2a76b9719d911017c592.bin";
const Vector kVectors[] = {
    {"single PUT, no folder", Signer::Object, "", ".jpg", "image/jpeg", "OSS LTAIEXAMPLE:LQigan/SHcdYmyMEci9uLSNGY1Q=",
     "/5d41402abc4b2a76b9719d911017c592.jpg"},
    {"single PUT, folder of blanks and Chinese letters", Signer::Object, kFolder, ".bin", "application/octet-stream",
     "OSS LTAIEXAMPLE:z3BFko80OYAoJ/znBtxH8LWyvN4=", kKeyPath},
    {"initiate", Signer::Initiate, kFolder, ".bin", "application/octet-stream",
     "OSS LTAIEXAMPLE:K1AIh2mTWoketFSRhjLo39+oAr4=", "?uploads"},
    {"part 3, signed without a Content-Type", Signer::Part, kFolder, ".bin", "application/octet-stream",
     "OSS LTAIEXAMPLE:A7I7sChUlSatNxYdTRgzz8fM/3E=", "?partNumber=3&uploadId=0004B9894A22E5B1888A1E29F823ABCD"},
    {"complete, signed without a Content-Type", Signer::Complete, kFolder, ".bin", "application/octet-stream",
     "OSS LTAIEXAMPLE:SgiX7mz0z26OR0ov3O0BqN199F8=", "?uploadId=0004B9894A22E5B1888A1E29F823ABCD"},
};

// The wall clock reads `when` while it lives.
struct PinnedClock {
  explicit PinnedClock(std::time_t when) { platform::SetWallClockSource([when] { return when; }); }
  ~PinnedClock() { platform::SetWallClockSource(nullptr); }
};

TEST(AliyunCredentials, AuthorizationAndPathOfEachRequest) {
  PinnedClock clock(1704164645);
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.name);
    auto request = std::make_shared<cloud::ResRequest>();
    request->m_bucket = "bk";
    request->m_ak = "LTAIEXAMPLE";
    request->m_sk = "ossSecret/Example+Key=";
    request->m_md5 = "5d41402abc4b2a76b9719d911017c592";
    request->m_ext = v.ext;
    request->m_folder = v.folder;
    request->m_contentType = v.contentType;
    cloud::CloudResult result;
    result.key = request->objectKey();
    result.uploadId = "0004B9894A22E5B1888A1E29F823ABCD";

    std::string authorization, date, path;
    aliyun::AliyunUri uri;
    if (v.signer == Signer::Object) {
      aliyun::AliyunObjCredentials signer;
      authorization = signer.sign(request);
      date = signer.getDate();
      path = WideToUtf8(uri.objectPath(request));
    } else {
      aliyun::AliyunMultipartCredentials signer;
      if (v.signer == Signer::Initiate) {
        authorization = signer.signInitiate(request);
        path = WideToUtf8(uri.initiatePath(request));
      } else if (v.signer == Signer::Part) {
        authorization = signer.signPart(request, 3, result);
        path = WideToUtf8(uri.partPath(3, result));
      } else {
        authorization = signer.signComplete(request, result);
        path = WideToUtf8(uri.completePath(request, result));
      }
      date = signer.getDate();
    }
    EXPECT_EQ(v.expected, authorization);
    EXPECT_EQ("Tue, 02 Jan 2024 03:04:05 GMT", date) << "the Date header carries the signed date";
    const std::string expectedPath = v.path[0] == '?' ? kKeyPath + std::string(v.path) : v.path;
    EXPECT_EQ(expectedPath, path);
  }
}

TEST(AliyunUri, KeysAndUploadIdsArePercentEncodedOnTheWire) {
  struct Case {
    const char* text;
    bool keepSlash;
    const char* expected;
  };
  // encodeURIComponent's unreserved set, as ali-oss sends object names.
  const Case cases[] = {
      {"a b/c+d", true, "a%20b/c%2Bd"},
      {"a/b", false, "a%2Fb"},
      {"-_.!~*'()", true, "-_.!~*'()"},
      {"%&=?#", true, "%25%26%3D%3F%23"},
      {"\xe7\x85\xa7", true, "%E7%85%A7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, aliyun::OssEncode(c.text, c.keepSlash));
  }
}

}  // namespace
