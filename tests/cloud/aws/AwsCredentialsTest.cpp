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
#include "src/cloud/aws/AwsUri.h"
#include "foundation/JsonText.h"
#include "foundation/StringUtil.h"
#include "tests/cloud/aws/S3Signing.h"
#include "tests/support/TempDir.h"

namespace {

// One request signed both by our signer and by the npm oracle. Its fields feed the ResRequest, the
// signer call and the oracle input.
struct Case {
  const char* name;
  S3Signer kind;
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
  // The Host the oracle signs. In the ":443" case it leaves out the port, so both sides agree that
  // a default https port is not signed.
  const char* host;  // the Host the request carries
};

const char kHash[] = "b5712b66244266b6f5d7cc923a3998d2575724ccfe1a07fd32fe467a6ed43f99";
// kEmpty is sent to the oracle as the payload hash of every initiate, whatever the case lists.
const char kEmpty[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// TimeTextsAndPaths picks cases 3, 4, 5 and 7 by index, so inserting or reordering cases breaks
// it.
const Case kCases[] = {
    {"single PUT, China endpoint", S3Signer::Object, "https://bk.s3.cn-north-1.amazonaws.com.cn", "bk", "cn-north-1",
     "AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "0123abcd", ".jpg", 0, "", kHash, 1704164645,
     "bk.s3.cn-north-1.amazonaws.com.cn"},
    {"single PUT, loopback with port", S3Signer::Object, "http://bk.s3.us-east-1.localhost:9000", "bk", "us-east-1",
     "AKIDSKYHAULTEST", "skyhaul/test+secret", "d47674ac2c7e54972b55dccb0338e717", ".bin", 0, "", kEmpty,
     1704164645, "bk.s3.us-east-1.localhost:9000"},
    {"default https port is not signed", S3Signer::Object, "https://bk.s3.eu-west-1.amazonaws.com:443", "bk",
     "eu-west-1", "AK", "SK", "ab", ".txt", 0, "", kHash, 1704164645, "bk.s3.eu-west-1.amazonaws.com"},
    {"key with blank and non-ASCII extension", S3Signer::Object, "http://bk.s3.us-east-1.localhost:9000", "bk",
     "us-east-1", "AK", "SK", "0123abcd", ".\xc3\xa9 x+y", 0, "", kHash, 1704164645,
     "bk.s3.us-east-1.localhost:9000"},
    {"initiate", S3Signer::Initiate, "http://bk.s3.us-east-1.localhost:9000", "bk", "us-east-1", "AK", "SK",
     "0123abcd", ".bin", 0, "", kEmpty, 1704164645, "bk.s3.us-east-1.localhost:9000"},
    {"part 10 with an id that needs encoding", S3Signer::Part, "http://bk.s3.us-east-1.localhost:9000", "bk",
     "us-east-1", "AK", "SK", "0123abcd", ".bin", 10, "a/b+c=d e~", kHash, 1704164645,
     "bk.s3.us-east-1.localhost:9000"},
    {"complete", S3Signer::Complete, "http://bk.s3.us-east-1.localhost:9000", "bk", "us-east-1", "AK", "SK",
     "0123abcd", ".bin", 0, "2~id.Plain_-9", kHash, 1704164645, "bk.s3.us-east-1.localhost:9000"},
    {"just after midnight UTC", S3Signer::Part, "http://bk.s3.us-east-1.localhost:9000", "bk", "us-east-1", "AK", "SK",
     "0123abcd", ".bin", 1, "id", kHash, 1704153600, "bk.s3.us-east-1.localhost:9000"},
    {"empty secret key", S3Signer::Object, "http://bk.s3.us-east-1.localhost:9000", "bk", "us-east-1", "AK", "",
     "0123abcd", ".bin", 0, "", kHash, 1704164645, "bk.s3.us-east-1.localhost:9000"},
    {"upper-case bucket and region signed as configured", S3Signer::Object, "http://BK.s3.US-EAST-1.localhost:9000",
     "BK", "US-EAST-1", "AK", "SK", "0123abcd", ".bin", 0, "", kHash, 1704164645,
     "BK.s3.US-EAST-1.localhost:9000"},
};

struct Signed {
  std::string authorization;
  std::string amzDate;
  std::string path;
};

// The path as the uploaders send it, from their path builder.
std::string PathOf(const Case& c, const std::shared_ptr<cloud::ResRequest>& request) {
  cloud::CloudResult result;
  result.uploadId = c.uploadId;
  aws::AwsUri uri;
  switch (c.kind) {
    case S3Signer::Object:
      return WideToUtf8(uri.objectPath(request));
    case S3Signer::Initiate:
      return WideToUtf8(uri.initiatePath(request));
    case S3Signer::Part:
      return WideToUtf8(uri.partPath(request, c.partNumber, result));
    case S3Signer::Complete:
      return WideToUtf8(uri.completePath(request, result));
  }
  return "";
}

Signed SignCase(const Case& c) {
  auto request = std::make_shared<cloud::ResRequest>();
  request->m_url = Utf8ToWide(c.url);
  request->m_bucket = c.bucket;
  request->m_region = c.region;
  request->m_ak = c.ak;
  request->m_sk = c.sk;
  request->m_md5 = c.md5;
  request->m_ext = c.ext;
  // SignAt signs at the case's fixed time, so amzDate and the signature are reproducible.
  const S3Signature s = SignAt(c.when, c.kind, request, c.partNumber, c.uploadId, c.payloadHash);
  return {s.authorization, s.amzDate, PathOf(c, request)};
}

// Runs the npm oracle once for all requests.
std::vector<std::string> Oracle(const Json::Value& requests) {
  TempDir dir;
  std::string in = dir.write("requests.json", WriteJson(requests));
  // SKYHAUL_SOURCE_DIR must expand to a string literal, since it is joined to the neighbouring
  // literals at compile time.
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

// The oracle separates Credential, SignedHeaders and Signature with ", ", while ours uses bare
// commas. Erasing the blank after each comma turns "a, b, c" into "a,b,c" before comparing.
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
    // Object and part uploads are PUTs; initiate and complete are POSTs.
    r["method"] = (c.kind == S3Signer::Object || c.kind == S3Signer::Part) ? "PUT" : "POST";
    r["host"] = c.host;
    r["path"] = s.path;
    r["amzDate"] = s.amzDate;
    r["payloadHash"] = c.kind == S3Signer::Initiate ? kEmpty : c.payloadHash;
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
    // "AWS4-HMAC-SHA256" fills indices 0 to 15 and its blank sits at 16. Searching from 17 must
    // find no further blank.
    EXPECT_EQ(std::string::npos, ours[i].authorization.find(' ', 17)) << "one blank only";
  }
}

TEST(AwsCredentialsTest, TimeTextsAndPaths) {
  const Case& part = kCases[5];
  Signed s = SignCase(part);
  EXPECT_EQ("20240102T030405Z", s.amzDate);
  // The upload id "a/b+c=d e~" is encoded except for the tilde, which is unreserved.
  EXPECT_EQ("/0123abcd.bin?partNumber=10&uploadId=a%2Fb%2Bc%3Dd%20e~", s.path);
  // Case 3's extension is percent-encoded byte by byte: the two UTF-8 bytes of the accented
  // letter, the blank as %20 and the plus as %2B.
  EXPECT_EQ("/0123abcd.%C3%A9%20x%2By", SignCase(kCases[3]).path);
  EXPECT_EQ("/0123abcd.bin?uploads", SignCase(kCases[4]).path);
  EXPECT_EQ("20240102T000000Z", SignCase(kCases[7]).amzDate);
  // Case 7's credential scope carries the day of its pinned time, the region and
  // "s3/aws4_request", followed directly by a comma.
  EXPECT_NE(std::string::npos, SignCase(kCases[7]).authorization.find("/20240102/us-east-1/s3/aws4_request,"));
}

}  // namespace
