// The "bce-auth-v1" signatures of the four requests against fixed vectors
// computed with the BCE SDK, and the request paths that go with them.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "foundation/HttpHeader.h"
#include "foundation/StringUtil.h"
#include "platform/Clock.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/baidu/BaiduMultipartToken.h"
#include "src/cloud/baidu/BaiduObjToken.h"
#include "src/cloud/baidu/BaiduUri.h"

namespace {

enum class Signer { Object, Initiate, Part, Complete };

struct Vector {
  const char* name;
  Signer signer;
  const char* url;
  const char* folder;
  const char* ext;
  const char* contentType;  // "" when the request sends none
  int contentLength;
  const char* expected;  // the Authorization value
  const char* path;      // the request target
};

// SHA-256 of "hello" (sha256sum).
const char kHelloHash[] = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
const char kFolder[] = "my docs/\xe7\x85\xa7\xe7\x89\x87 2024";  // "my docs/照片 2024"
const char kKeyPath[] = "/my%20docs/%E7%85%A7%E7%89%87%202024/5d41402abc4b2a76b9719d911017c592.bin";
#define BCE_PREFIX "bce-auth-v1/AKIDBCEEXAMPLE/2024-01-02T03:04:05Z/3600/"

// Every request is signed at 2024-01-02 03:04:05 UTC with the access key
// AKIDBCEEXAMPLE, the secret key bceSecretExampleKey, the checksum
// 5d41402abc4b2a76b9719d911017c592, part 3 and the upload id
// a44cc9bab11cbd156984767aad637851; the single PUTs carry
// x-bce-content-sha256 of "hello". Each expected value was computed once
// with @baiducloud/sdk 1.0.7 (Auth.generateAuthorization over the method,
// the path as sent, the query, the Host as sent and the request's headers,
// expiration 3600).
const Vector kVectors[] = {
    {"single PUT, no folder, host with a port", Signer::Object, "http://bk.bj.bcebos.localhost:8080", "", ".txt",
     "text/plain", 5,
     BCE_PREFIX "content-length;content-type;host;x-bce-content-sha256/"
                "f5202235980cbf3a77e1b069fe51d35dd92ffaa589f1b26bccf1f4369d77f942",
     "/5d41402abc4b2a76b9719d911017c592.txt"},
    {"single PUT, default https port not signed", Signer::Object, "https://bk.bj.bcebos.com:443", "", ".txt",
     "text/plain", 5,
     BCE_PREFIX "content-length;content-type;host;x-bce-content-sha256/"
                "87753a2fec71e54a02f62a23eb0b558bb1ea6f9212ecdb7bccdfe7682dfebd10",
     "/5d41402abc4b2a76b9719d911017c592.txt"},
    {"single PUT, folder of blanks and Chinese letters", Signer::Object, "http://bk.bj.bcebos.localhost:8080",
     kFolder, ".bin", "application/octet-stream", 5,
     BCE_PREFIX "content-length;content-type;host;x-bce-content-sha256/"
                "ee3674ea7dbf5925b771cb04abb45c99b7bea8f9f5029e3cb79b876b0a4dd2b1",
     kKeyPath},
    {"initiate, signed as uploads=", Signer::Initiate, "http://bk.bj.bcebos.localhost:8080", kFolder, ".bin",
     "application/octet-stream", 0,
     BCE_PREFIX "content-length;content-type;host/9ade54574b388b5627f95e07b63bf37b3d79e1acff7be96ce6d4f4aaac8d23ea",
     "?uploads"},
    {"part 3, no Content-Type", Signer::Part, "http://bk.bj.bcebos.localhost:8080", kFolder, ".bin", "", 5242880,
     BCE_PREFIX "content-length;host/4f820ad69130ea499cf73c7e3f89c398a19c05da063d0993cce2561db99289e2",
     "?partNumber=3&uploadId=a44cc9bab11cbd156984767aad637851"},
    {"complete", Signer::Complete, "http://bk.bj.bcebos.localhost:8080", kFolder, ".bin", "text/plain", 123,
     BCE_PREFIX "content-length;content-type;host/965113d0e5a02702be0f2ae44e1dac538d21fdfa85fe41df6b6729b5e0b23623",
     "?uploadId=a44cc9bab11cbd156984767aad637851"},
};

#undef BCE_PREFIX

// The wall clock reads `when` while it lives.
struct PinnedClock {
  explicit PinnedClock(std::time_t when) { platform::SetWallClockSource([when] { return when; }); }
  ~PinnedClock() { platform::SetWallClockSource(nullptr); }
};

TEST(BaiduCredentials, AuthorizationAndPathOfEachRequest) {
  PinnedClock clock(1704164645);
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.name);
    auto request = std::make_shared<cloud::ResRequest>();
    request->m_url = Utf8ToWide(v.url);
    request->m_ak = "AKIDBCEEXAMPLE";
    request->m_sk = "bceSecretExampleKey";
    request->m_md5 = "5d41402abc4b2a76b9719d911017c592";
    request->m_ext = v.ext;
    request->m_folder = v.folder;
    cloud::CloudResult result;
    result.uploadId = "a44cc9bab11cbd156984767aad637851";
    // The headers as the uploaders build them before signing.
    HttpHeader headers;
    headers.m_headers.erase("Content-Type");
    headers.set("Content-Type", v.contentType);
    headers.setContentLength(v.contentLength);
    if (v.signer == Signer::Object) headers.set("x-bce-content-sha256", kHelloHash);

    std::string authorization, date, path;
    baidu::BaiduUri uri;
    if (v.signer == Signer::Object) {
      baidu::BaiduObjToken signer;
      authorization = signer.sign(request, headers);
      date = signer.getDate();
      path = WideToUtf8(uri.objectPath(request));
    } else {
      baidu::BaiduMultipartToken signer;
      if (v.signer == Signer::Initiate) {
        authorization = signer.signInitiate(request, headers);
        path = WideToUtf8(uri.initiatePath(request));
      } else if (v.signer == Signer::Part) {
        authorization = signer.signPart(request, 3, result.uploadId, headers);
        path = WideToUtf8(uri.partPath(3, request, result));
      } else {
        authorization = signer.signComplete(request, result.uploadId, headers);
        path = WideToUtf8(uri.completePath(request, result));
      }
      date = signer.getDate();
    }
    EXPECT_EQ(v.expected, authorization);
    EXPECT_EQ("Tue, 02 Jan 2024 03:04:05 GMT", date) << "the Date header of the same second";
    const std::string expectedPath = v.path[0] == '?' ? kKeyPath + std::string(v.path) : v.path;
    EXPECT_EQ(expectedPath, path);
  }
}

TEST(BaiduUri, KeysAndUploadIdsAreEncodedAsTheSdkEncodesThem) {
  struct Case {
    const char* text;
    bool keepSlash;
    const char* expected;
  };
  // The SDK's strings.normalize: RFC 3986 unreserved bytes kept.
  const Case cases[] = {
      {"a b/c+d", true, "a%20b/c%2Bd"},
      {"a/b", false, "a%2Fb"},
      {"-_.~", true, "-_.~"},
      {"!'()*", true, "%21%27%28%29%2A"},
      {"\xe7\x85\xa7", true, "%E7%85%A7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, baidu::BceEncode(c.text, c.keepSlash));
  }
}

}  // namespace
