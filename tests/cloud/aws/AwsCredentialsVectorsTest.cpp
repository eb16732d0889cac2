// Signature V4 of the S3 requests against fixed vectors, without Node.js or
// a network: the signing key against AWS's published S3 example, and the
// Authorization values of the four signers at a pinned time. Each vector
// names its source. AwsCredentialsTest checks the same signers against the
// aws4 package itself over many more inputs.
#include <gtest/gtest.h>

#include <cryptopp/hex.h>
#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>

#include <ctime>
#include <memory>
#include <string>

#include "src/cloud/ResRequest.h"
#include "src/cloud/aws/AwsCredentials.h"
#include "foundation/StringUtil.h"
#include "tests/cloud/aws/S3Signing.h"

namespace {

// HMAC-SHA256 as lower-case hex, straight from Crypto++: the last step of
// the published example is taken apart from our own code.
std::string HmacSha256HexOf(const std::string& key, const std::string& message) {
  std::string hex;
  CryptoPP::HMAC<CryptoPP::SHA256> mac(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
  CryptoPP::StringSource(message, true,
                         new CryptoPP::HashFilter(mac, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false)));
  return hex;
}

TEST(AwsCredentialsVectors, SigningKeyOfThePublishedS3Example) {
  // AWS S3 documentation, "Examples: Signature Calculations in AWS
  // Signature Version 4", GET Object example (secret key
  // wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY, 20130524, us-east-1). The
  // document gives the string to sign and the signature, not the key: the
  // key we derive must turn the one into the other. (The IAM example of the
  // general Signature V4 documentation publishes the key itself, but for
  // the service "iam", and signingKey() always derives the "s3" key.)
  const std::string key = aws::AwsCredentials::signingKey("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "us-east-1",
                                                          "20130524");
  ASSERT_EQ(32u, key.size());
  const std::string stringToSign =
      "AWS4-HMAC-SHA256\n"
      "20130524T000000Z\n"
      "20130524/us-east-1/s3/aws4_request\n"
      "7344ae5b7ee6c3e7e6b0fe0640412a37625d1fbfff95c48bbb2dc43964946972";
  EXPECT_EQ("f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41",
            HmacSha256HexOf(key, stringToSign));
}

// SHA-256 of "hello", of "" and of
// "<CompleteMultipartUpload></CompleteMultipartUpload>" (sha256sum).
const char kHelloHash[] = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
const char kEmptyHash[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const char kXmlHash[] = "6e842b84ed8c34f3a66be9ed68a3e53471da531989f7efd4dbaf7bc54b0e1f31";

// An upload id with "/", "+", "=" and a blank: each is percent-encoded in
// the signed query, "~" is not.
const char kUploadId[] = "2~a/b+c=d e";

struct Vector {
  const char* name;
  S3Signer signer;
  const char* url;
  const char* region;
  const char* ext;
  int partNumber;
  const char* payloadHash;  // the initiate signs the empty body's hash by itself
  const char* expected;     // the Authorization value
};

#define AWS4_PREFIX(region) \
  "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20240102/" region \
  "/s3/aws4_request,SignedHeaders=host;x-amz-content-sha256;x-amz-date,Signature="

// Every request below is signed at 2024-01-02 03:04:05 UTC with the access
// key AKIDEXAMPLE, the secret key wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY,
// the checksum 5d41402abc4b2a76b9719d911017c592 and the folder "photos",
// which S3 keys leave out: the signed path is "/5d41...c592" + extension.
// The aws4 package writes a blank after each comma of the Authorization
// value; ours has none (S3 accepts both), so the blanks are left out here.
const Vector kVectors[] = {
    // computed once with aws4 1.13.2 through tests/peers/sigv4-oracle.js
    {"single PUT, host with a port", S3Signer::Object, "http://bk.s3.us-east-1.localhost:9000", "us-east-1", ".txt",
     0, kHelloHash,
     AWS4_PREFIX("us-east-1") "8e5e8b14379a15cf829e60e3826a074926761d234c216b2be6539079c905969d"},
    // computed once with aws4 1.13.2 through tests/peers/sigv4-oracle.js
    {"initiate, signed over the empty body", S3Signer::Initiate, "http://bk.s3.us-east-1.localhost:9000", "us-east-1",
     ".txt", 0, kEmptyHash,
     AWS4_PREFIX("us-east-1") "ff0f06c53cae9dc2f5cd67dc154f4cd4c0cd5d2621ce095a214079732ef992d0"},
    // computed once with aws4 1.13.2 through tests/peers/sigv4-oracle.js
    {"part 10, upload id that needs encoding", S3Signer::Part, "http://bk.s3.us-east-1.localhost:9000", "us-east-1",
     ".txt", 10, kHelloHash,
     AWS4_PREFIX("us-east-1") "0b4e946b09cd8b0356c893a8929a818316f9e2e034eed42eab0b9bde46ec6c96"},
    // computed once with aws4 1.13.2 through tests/peers/sigv4-oracle.js
    {"complete, upload id that needs encoding", S3Signer::Complete, "http://bk.s3.us-east-1.localhost:9000",
     "us-east-1", ".txt", 0, kXmlHash,
     AWS4_PREFIX("us-east-1") "4665abff1544622b0801b72b7821ee2e782f52f9642d3305d78b79c44dbc3978"},
    // computed once with aws4 1.13.2 through tests/peers/sigv4-oracle.js
    // (signed Host "bk.s3.eu-west-1.amazonaws.com", without ":443")
    {"single PUT, default https port not signed", S3Signer::Object, "https://bk.s3.eu-west-1.amazonaws.com:443",
     "eu-west-1", ".txt", 0, kHelloHash,
     AWS4_PREFIX("eu-west-1") "eeada4232caed62dba4491ec06cdcc4b0cab9a4273c544211d3f5107679cee97"},
    // computed once with aws4 1.13.2 through tests/peers/sigv4-oracle.js
    // (signed path "/5d41402abc4b2a76b9719d911017c592.%C3%A9%20x%2By")
    {"single PUT, extension with non-ASCII, blank and plus", S3Signer::Object,
     "http://bk.s3.us-east-1.localhost:9000", "us-east-1", ".\xc3\xa9 x+y", 0, kHelloHash,
     AWS4_PREFIX("us-east-1") "19581df78885845d9e851bf489a1561a87d9e5b2982f3033aae6c20d2f0a18cd"},
};

#undef AWS4_PREFIX

TEST(AwsCredentialsVectors, AuthorizationOfEachSigner) {
  const std::time_t when = 1704164645;  // 2024-01-02 03:04:05 UTC
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.name);
    auto request = std::make_shared<cloud::ResRequest>();
    request->m_url = Utf8ToWide(v.url);
    request->m_bucket = "bk";
    request->m_region = v.region;
    request->m_ak = "AKIDEXAMPLE";
    request->m_sk = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";
    request->m_md5 = "5d41402abc4b2a76b9719d911017c592";
    request->m_ext = v.ext;
    request->m_folder = "photos";
    const S3Signature s = SignAt(when, v.signer, request, v.partNumber, kUploadId, v.payloadHash);
    EXPECT_EQ(v.expected, s.authorization);
    EXPECT_EQ("20240102T030405Z", s.amzDate);
  }
}

}  // namespace
