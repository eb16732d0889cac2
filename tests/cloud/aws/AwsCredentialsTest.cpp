// Signature V4 of the S3 requests against an independent implementation:
// every case is signed by our signers at a pinned time and by the aws4
// package from npm (tests/peers/sigv4-oracle.js) for the same method, Host,
// path as sent, payload hash and time; the Authorization values must be
// equal.
#include <gtest/gtest.h>

#include <json/value.h>

#include <cstdio>
#include <string>
#include <vector>

#include "src/cloud/ResRequest.h"
#include "src/cloud/aws/AwsCredentials.h"
#include "src/cloud/aws/AwsMultipartCredentials.h"
#include "src/cloud/aws/AwsObjCredentials.h"
#include "src/cloud/aws/AwsUri.h"
#include "foundation/JsonText.h"
#include "foundation/StringUtil.h"
#include "platform/Clock.h"
#include "tests/support/TempDir.h"

namespace {

enum class Kind { Object, Initiate, Part, Complete };

struct Case {
  const char* name;
  Kind kind;
  const char* url;
  const char* bucket;
  const char* region;
  const char* ak;
  const char* sk;
  const char* md5;
  const char* ext;
  int partNumber;
  const char* uploadId;
  const char* payloadHash;
  std::time_t when;
  const char* host;  // the Host the request carries
};

const char kHash[] = "b5712b66244266b6f5d7cc923a3998d2575724ccfe1a07fd32fe467a6ed43f99";
const char kEmpty[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

const Case kCases[] = {
    {"single PUT, China endpoint", Kind::Object, "https://bk.s3.cn-north-1.amazonaws.com.cn", "bk", "cn-north-1",
     "AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "0123abcd", ".jpg", 0, "", kHash, 1704164645,
     "bk.s3.cn-north-1.amazonaws.com.cn"},
    {"single PUT, loopback with port", Kind::Object, "http://bk.s3.us-east-1.localhost:9000", "bk", "us-east-1",
     "AKIDSKYHAULTEST", "skyhaul/test+secret", "d41d8cd98f00b204e9800998ecf8427e", ".bin", 0, "", kEmpty,
     1704164645, "bk.s3.us-east-1.localhost:9000"},
    {"default https port is not signed", Kind::Object, "https://bk.s3.eu-west-1.amazonaws.com:443", "bk",
     "eu-west-1", "AK", "SK", "ab", ".txt", 0, "", kHash, 1704164645, "bk.s3.eu-west-1.amazonaws.com"},
    {"key with blank and non-ASCII extension", Kind::Object, "http://bk.s3.us-east-1.localhost:9000", "bk",
     "us-east-1", "AK", "SK", "0123abcd", ".\xc3\xa9 x+y", 0, "", kHash, 1704164645,
     "bk.s3.us-east-1.localhost:9000"},
    {"initiate", Kind::Initiate, "http://bk.s3.us-east-1.localhost:9000", "bk", "us-east-1", "AK", "SK",
     "0123abcd", ".bin", 0, "", kEmpty, 1704164645, "bk.s3.us-east-1.localhost:9000"},
    {"part 10 with an id that needs encoding", Kind::Part, "http://bk.s3.us-east-1.localhost:9000", "bk",
     "us-east-1", "AK", "SK", "0123abcd", ".bin", 10, "a/b+c=d e~", kHash, 1704164645,
     "bk.s3.us-east-1.localhost:9000"},
    {"complete", Kind::Complete, "http://bk.s3.us-east-1.localhost:9000", "bk", "us-east-1", "AK", "SK",
     "0123abcd", ".bin", 0, "2~id.Plain_-9", kHash, 1704164645, "bk.s3.us-east-1.localhost:9000"},
    {"just after midnight UTC", Kind::Part, "http://bk.s3.us-east-1.localhost:9000", "bk", "us-east-1", "AK", "SK",
     "0123abcd", ".bin", 1, "id", kHash, 1704153600, "bk.s3.us-east-1.localhost:9000"},
    {"empty secret key", Kind::Object, "http://bk.s3.us-east-1.localhost:9000", "bk", "us-east-1", "AK", "",
     "0123abcd", ".bin", 0, "", kHash, 1704164645, "bk.s3.us-east-1.localhost:9000"},
    {"upper-case bucket and region signed as configured", Kind::Object, "http://BK.s3.US-EAST-1.localhost:9000",
     "BK", "US-EAST-1", "AK", "SK", "0123abcd", ".bin", 0, "", kHash, 1704164645,
     "BK.s3.US-EAST-1.localhost:9000"},
};

struct Signed {
  std::string authorization;
  std::string amzDate;
  std::string path;
};

Signed SignCase(const Case& c) {
  platform::SetWallClockSource([&] { return c.when; });
  auto request = std::make_shared<cloud::ResRequest>();
  request->m_url = Utf8ToWide(c.url);
  request->m_bucket = c.bucket;
  request->m_region = c.region;
  request->m_ak = c.ak;
  request->m_sk = c.sk;
  request->m_md5 = c.md5;
  request->m_ext = c.ext;
  cloud::CloudResult result;
  result.uploadId = c.uploadId;
  aws::AwsUri uri;
  Signed out;
  if (c.kind == Kind::Object) {
    aws::AwsObjCredentials signer;
    out.authorization = signer.sign(request, c.payloadHash);
    out.amzDate = signer.getAmzDate();
    out.path = WideToUtf8(uri.objectPath(request));
  } else {
    aws::AwsMultipartCredentials signer;
    if (c.kind == Kind::Initiate) {
      out.authorization = signer.signInitiate(request);
      out.path = WideToUtf8(uri.initiatePath(request));
    } else if (c.kind == Kind::Part) {
      out.authorization = signer.signPart(request, c.partNumber, c.uploadId, c.payloadHash);
      out.path = WideToUtf8(uri.partPath(request, c.partNumber, result));
    } else {
      out.authorization = signer.signComplete(request, c.uploadId, c.payloadHash);
      out.path = WideToUtf8(uri.completePath(request, result));
    }
    out.amzDate = signer.getAmzDate();
  }
  platform::SetWallClockSource(nullptr);
  return out;
}

// Runs the npm oracle once for all requests.
std::vector<std::string> Oracle(const Json::Value& requests) {
  TempDir dir;
  std::string in = dir.write("requests.json", WriteJson(requests));
  std::string command = "node " SKYHAUL_SOURCE_DIR "/tests/peers/sigv4-oracle.js < " + in;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  Json::Value out;
  std::vector<std::string> values;
  if (!ReadJson(text, out) || !out.isArray()) return values;
  for (const Json::Value& v : out) values.push_back(v.asString());
  return values;
}

std::string WithoutBlanksAfterCommas(std::string text) {
  for (size_t at; (at = text.find(", ")) != std::string::npos;) text.erase(at + 1, 1);
  return text;
}

TEST(AwsCredentialsTest, SignaturesEqualTheNpmOracle) {
  std::vector<Signed> ours;
  Json::Value requests(Json::arrayValue);
  for (const Case& c : kCases) {
    Signed s = SignCase(c);
    ours.push_back(s);
    Json::Value r;
    r["method"] = (c.kind == Kind::Object || c.kind == Kind::Part) ? "PUT" : "POST";
    r["host"] = c.host;
    r["path"] = s.path;
    r["amzDate"] = s.amzDate;
    r["payloadHash"] = c.kind == Kind::Initiate ? kEmpty : c.payloadHash;
    r["region"] = c.region;
    r["accessKey"] = c.ak;
    r["secretKey"] = c.sk;
    requests.append(r);
  }
  std::vector<std::string> expected = Oracle(requests);
  ASSERT_EQ(std::size(kCases), expected.size()) << "the oracle did not answer (npm ci in tests/peers?)";
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].name);
    EXPECT_EQ(WithoutBlanksAfterCommas(expected[i]), ours[i].authorization);
    EXPECT_EQ(std::string::npos, ours[i].authorization.find(' ', 17)) << "one blank only";
  }
}

TEST(AwsCredentialsTest, TimeTextsAndPaths) {
  const Case& part = kCases[5];
  Signed s = SignCase(part);
  EXPECT_EQ("20240102T030405Z", s.amzDate);
  EXPECT_EQ("/0123abcd.bin?partNumber=10&uploadId=a%2Fb%2Bc%3Dd%20e~", s.path);
  EXPECT_EQ("/0123abcd.%C3%A9%20x%2By", SignCase(kCases[3]).path);
  EXPECT_EQ("/0123abcd.bin?uploads", SignCase(kCases[4]).path);
  EXPECT_EQ("20240102T000000Z", SignCase(kCases[7]).amzDate);
  EXPECT_NE(std::string::npos, SignCase(kCases[7]).authorization.find("/20240102/us-east-1/s3/aws4_request,"));
}

}  // namespace
