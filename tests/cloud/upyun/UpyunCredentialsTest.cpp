// The Upyun policies and signatures for fixed inputs. Expected values follow
// Upyun's public definition: the policy is the Base64 of the JSON text, the
// signature the hex MD5 of the policy, "&" and the secret; the Base64 and
// MD5 columns were computed with Node's Buffer and crypto from the JSON
// texts below, apart from our code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Digest.h"
#include "foundation/StringUtil.h"
#include "platform/Clock.h"
#include "src/cloud/upyun/UpyunCredentials.h"
#include "src/cloud/upyun/UpyunObjCredentials.h"
#include "src/cloud/upyun/UpyunRequest.h"
#include "src/cloud/upyun/UpyunUri.h"

namespace {

// The fixed second the fixture's clock returns; each expected expiration in the table is this plus
// 3600, so 1700000000 + 3600 = 1700003600.
constexpr std::time_t kNow = 1700000000;

// The upload record every case signs: bucket "bk", a secret holding "/" and "+", and the given
// folder and MD5; the local file's ".jpg" extension ends each key, as "0123abcd.jpg" shows.
std::shared_ptr<upyun::UpyunRequest> Record(const std::string& folder, const std::string& md5 = "0123abcd") {
  auto record = std::make_shared<upyun::UpyunRequest>();
  record->m_bucket = "bk";
  record->m_sk = "upyun/secret+1";
  record->m_md5 = md5;
  record->m_folder = folder;
  record->setLocalFile(L"/data/a.jpg");
  return record;
}

// A session as the block and merge calls take it; "ts/1+" is the secret their signatures join
// after "&", as the second test's Md5Hex(policy + "&ts/1+") spells out.
upyun::UpyunResult Session() {
  upyun::UpyunResult session;
  session.save_token = "st-1";
  session.token_secret = "ts/1+";
  return session;
}

// SetUp pins the wall clock to kNow so every expiration is fixed; TearDown passes nullptr to the
// clock source before the next test.
class UpyunCredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetWallClockSource([] { return kNow; }); }
  void TearDown() override { platform::SetWallClockSource(nullptr); }
};

TEST_F(UpyunCredentialsTest, PoliciesAndSignaturesForFixedInputs) {
  // One row per signer call: build yields the token, and text, policy and signature are the values
  // computed apart from the code under test.
  struct Case {
    const char* name;
    std::function<upyun::UpyunToken()> build;
    const char* text;  // the JSON text the policy encodes
    const char* policy;
    const char* signature;
  };
  // Form texts end without a newline while init, block and merge texts end in "\n"; a quote in the
  // folder is escaped as \" inside the save-key; 21474836481 is past 2^32 (4294967296), so
  // file_size must not be cut to 32 bits.
  const Case cases[] = {
      {"form, no folder", [] { return *upyun::UpyunObjCredentials().token(Record("")); },
       "{\"bucket\":\"bk\",\"expiration\":1700003600,\"save-key\":\"0123abcd.jpg\"}",
       "eyJidWNrZXQiOiJiayIsImV4cGlyYXRpb24iOjE3MDAwMDM2MDAsInNhdmUta2V5IjoiMDEyM2FiY2QuanBnIn0=",
       "428b07b9f6f4617871eae4d8654d37e5"},
      {"form, a folder with a quote", [] { return *upyun::UpyunObjCredentials().token(Record("ph\"oto")); },
       "{\"bucket\":\"bk\",\"expiration\":1700003600,\"save-key\":\"ph\\\"oto/0123abcd.jpg\"}",
       "eyJidWNrZXQiOiJiayIsImV4cGlyYXRpb24iOjE3MDAwMDM2MDAsInNhdmUta2V5IjoicGhcIm90by8wMTIzYWJjZC5qcGcifQ==",
       "412b7e98511f02450a7ad95de3cb6830"},
      {"init", [] { return *upyun::UpyunCredentials().initPolicy(Record("photos"), 10000000, 3); },
       "{\"expiration\":1700003600,\"file_blocks\":3,\"file_hash\":\"0123abcd\",\"file_size\":10000000,"
       "\"path\":\"/photos/0123abcd.jpg\"}\n",
       "eyJleHBpcmF0aW9uIjoxNzAwMDAzNjAwLCJmaWxlX2Jsb2NrcyI6MywiZmlsZV9oYXNoIjoiMDEyM2FiY2QiLCJmaWxlX3NpemUiOjEw"
       "MDAwMDAwLCJwYXRoIjoiL3Bob3Rvcy8wMTIzYWJjZC5qcGcifQo=",
       "204de1ce7468f702c06f1e3f83703469"},
      // The merge holds the file to "file_hash" as lower-case hex; the key
      // keeps the page's text.
      {"init, the page's MD5 in capitals",
       [] { return *upyun::UpyunCredentials().initPolicy(Record("photos", "0123ABCD"), 10000000, 3); },
       "{\"expiration\":1700003600,\"file_blocks\":3,\"file_hash\":\"0123abcd\",\"file_size\":10000000,"
       "\"path\":\"/photos/0123ABCD.jpg\"}\n",
       "eyJleHBpcmF0aW9uIjoxNzAwMDAzNjAwLCJmaWxlX2Jsb2NrcyI6MywiZmlsZV9oYXNoIjoiMDEyM2FiY2QiLCJmaWxlX3NpemUiOjEw"
       "MDAwMDAwLCJwYXRoIjoiL3Bob3Rvcy8wMTIzQUJDRC5qcGcifQo=",
       "d38526fdb97955ce691eaa7bcc5a48f4"},
      {"init of a file beyond 32 bits", [] { return *upyun::UpyunCredentials().initPolicy(Record(""), 21474836481, 5121); },
       "{\"expiration\":1700003600,\"file_blocks\":5121,\"file_hash\":\"0123abcd\",\"file_size\":21474836481,"
       "\"path\":\"/0123abcd.jpg\"}\n",
       "eyJleHBpcmF0aW9uIjoxNzAwMDAzNjAwLCJmaWxlX2Jsb2NrcyI6NTEyMSwiZmlsZV9oYXNoIjoiMDEyM2FiY2QiLCJmaWxlX3NpemUi"
       "OjIxNDc0ODM2NDgxLCJwYXRoIjoiLzAxMjNhYmNkLmpwZyJ9Cg==",
       "de10971e4e0055c227f0e7cfffcae831"},
      {"block",
       [] { return *upyun::UpyunCredentials().blockPolicy(Session(), 0, "d47674ac2c7e54972b55dccb0338e717"); },
       "{\"block_hash\":\"d47674ac2c7e54972b55dccb0338e717\",\"block_index\":0,\"expiration\":1700003600,"
       "\"save_token\":\"st-1\"}\n",
       "eyJibG9ja19oYXNoIjoiZDQxZDhjZDk4ZjAwYjIwNGU5ODAwOTk4ZWNmODQyN2UiLCJibG9ja19pbmRleCI6MCwiZXhwaXJhdGlvbiI6"
       "MTcwMDAwMzYwMCwic2F2ZV90b2tlbiI6InN0LTEifQo=",
       "00d458eed0c76d1f8b1f1987aef42103"},
      {"merge",
       [] {
         // The merge has no single token call, so the token is assembled from its two calls,
         // signature first, in the order the second test checks.
         upyun::UpyunCredentials signer;
         upyun::UpyunToken token;
         token.signature = signer.mergeSignature(Session());
         token.policy = signer.mergePolicy(Session());
         return token;
       },
       "{\"expiration\":1700003600,\"save_token\":\"st-1\"}\n",
       "eyJleHBpcmF0aW9uIjoxNzAwMDAzNjAwLCJzYXZlX3Rva2VuIjoic3QtMSJ9Cg==", "9c6db43cb42924db6739e3ba68012a9d"},
  };
  // SCOPED_TRACE tags each failure with the case name; the first check holds the table to itself,
  // so a wrong policy column fails even if the signer agreed with it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const upyun::UpyunToken token = c.build();
    EXPECT_EQ(c.policy, Base64Encode(c.text)) << "the policy encodes the JSON text";
    EXPECT_EQ(c.policy, token.policy);
    EXPECT_EQ(c.signature, token.signature);
  }
}

// The signature is taken at kNow and the policy five seconds later; they still match only if the
// policy carries the expiration the signature was made over, not one read from the clock again.
TEST_F(UpyunCredentialsTest, MergePolicyCarriesTheExpirationItsSignatureCovers) {
  std::time_t now = kNow;
  // Replaces the fixture's fixed clock with one reading now by reference, so the += 5 below moves
  // it.
  platform::SetWallClockSource([&] { return now; });
  upyun::UpyunCredentials signer;
  const std::string signature = signer.mergeSignature(Session());
  now += 5;  // the clock moves on between the two
  const std::string policy = signer.mergePolicy(Session());
  EXPECT_EQ(Md5Hex(policy + "&ts/1+"), signature);
}

// A plain test, not the fixture, so the real clock runs; the checks bound the expiration between
// start + 3600 and end + 3600 to allow for time passing between the readings.
TEST(UpyunExpirationTest, CountsRealUnixTimeWestOfUtc) {
  // A machine eight hours behind UTC: a policy made from local wall-clock
  // time would be born expired.
  const char* before = std::getenv("TZ");
  const std::string saved = before ? before : "";
  // A POSIX TZ string: zone name SKY, eight hours west of UTC; tzset makes the C library take it
  // up.
  setenv("TZ", "SKY8", 1);
  tzset();
  upyun::UpyunObjCredentials signer;
  const std::time_t start = platform::WallClock();
  const int64_t expiration = signer.expiration();
  const std::time_t end = platform::WallClock();
  // Puts TZ back as it was, or removes it if it was unset, before any check runs.
  if (before) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
  EXPECT_GE(expiration, start + 3600);
  EXPECT_LE(expiration, end + 3600);
}

TEST(UpyunUriTest, TheBucketBetweenTwoSlashes) {
  // The bucket path is the bucket between two slashes; the record's folder "photos" takes no part
  // in it.
  EXPECT_EQ(L"/bk/", upyun::UpyunUri().bucketPath(Record("photos")));
}

}  // namespace
