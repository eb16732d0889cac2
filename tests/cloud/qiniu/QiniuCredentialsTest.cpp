// The Qiniu upload token and paths for fixed inputs. Expected tokens were
// made by the qiniu 7.15.2 SDK (tests/peers/node_modules/qiniu):
//   Date.now = () => 1700000000 * 1000;
//   new qiniu.rs.PutPolicy({scope: 'bk:' + folder + '0123abcd.jpg'})
//       .uploadToken(new qiniu.auth.digest.Mac('AKIDTEST', 'secret/key+1'))
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "foundation/Digest.h"
#include "platform/Clock.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/qiniu/QiniuCredentials.h"
#include "src/cloud/qiniu/QiniuUri.h"

namespace {

// Builds a record with bucket bk, the keys the expected tokens were made with, and m_md5 plus the
// .jpg local path that feed the key the token's scope names.
std::shared_ptr<cloud::ResRequest> Record(const std::string& folder) {
  auto record = std::make_shared<cloud::ResRequest>();
  record->m_bucket = "bk";
  record->m_ak = "AKIDTEST";
  record->m_sk = "secret/key+1";
  record->m_md5 = "0123abcd";
  record->m_folder = folder;
  record->setLocalFile(L"/data/a.jpg");
  return record;
}

TEST(QiniuCredentialsTest, TokensEqualTheSdks) {
  struct Case {
    const char* name;
    const char* folder;
    const char* token;
  };
  const Case cases[] = {
      {"no folder", "",
       "AKIDTEST:Pj_yC7nSOzPFhUuUMbfaIw-Ux3Q=:eyJzY29wZSI6ImJrOjAxMjNhYmNkLmpwZyIsImRlYWRsaW5lIjoxNzAwMDAzNjAwfQ=="},
      {"a folder", "photos",
       "AKIDTEST:PVHhTP-3bQW8Gw6V08wOe2D1FU8=:eyJzY29wZSI6ImJrOnBob3Rvcy8wMTIzYWJjZC5qcGciLCJkZWFkbGluZSI6MTcwMDAwMz"
       "YwMH0="},
      {"a quote and a backslash cannot alter the policy", "a\"b\\c/",
       "AKIDTEST:8lLH7l6VjCBdt-cZkJEdehHa-yM=:eyJzY29wZSI6ImJrOmFcImJcXGMvMDEyM2FiY2QuanBnIiwiZGVhZGxpbmUiOjE3MDAwMD"
       "M2MDB9"},
      {"non-ASCII as UTF-8", "\xE7\x85\xA7\xE7\x89\x87",
       "AKIDTEST:2cdM-yKPiAH1bTDNfSdUqgQPUdY=:eyJzY29wZSI6ImJrOueFp-eJhy8wMTIzYWJjZC5qcGciLCJkZWFkbGluZSI6MTcwMDAwMz"
       "YwMH0="},
      {"control characters escaped", "t\tab\x01",
       "AKIDTEST:BPRiHUqyI5N5zIKz5Xyqh6UPO7k=:eyJzY29wZSI6ImJrOnRcdGFiXHUwMDAxLzAxMjNhYmNkLmpwZyIsImRlYWRsaW5lIjoxNz"
       "AwMDAzNjAwfQ=="},
  };
  // Pins the clock so that each token's deadline is fixed; the pin is lifted after the loop.
  platform::SetWallClockSource([] { return std::time_t(1700000000); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.token, qiniu::QiniuCredentials().uploadToken(Record(c.folder)));
  }
  platform::SetWallClockSource(nullptr);
}

TEST(QiniuCredentialsTest, TheDeadlineIsRealUnixTimeWestOfUtc) {
  const char* before = std::getenv("TZ");
  const std::string saved = before ? before : "";
  // SKY8 is a POSIX TZ value eight hours west of UTC, and tzset applies it. The saved value, or
  // its absence, is restored before any check that could fail.
  setenv("TZ", "SKY8", 1);
  tzset();
  const std::time_t start = platform::WallClock();
  const std::string token = qiniu::QiniuCredentials().uploadToken(Record(""));
  const std::time_t end = platform::WallClock();
  if (before) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
  const std::string encoded = token.substr(token.rfind(':') + 1);
  bool within = false;
  // The clock may tick during uploadToken, so every second from start to end is tried, each with a
  // deadline 3600 seconds after it.
  for (std::time_t t = start; t <= end; ++t)
    within = within || encoded == Base64UrlEncode(qiniu::QiniuCredentials::policyText("bk:0123abcd.jpg", t + 3600));
  EXPECT_TRUE(within) << token;
}

TEST(QiniuUriTest, Paths) {
  qiniu::QiniuUri uri;
  EXPECT_EQ(L"/", uri.objectPath(Record("photos")));
  EXPECT_EQ(L"/mkblk/4194304", uri.makeBlockPath(4194304));
  // The key in URL-safe Base64 (Node: Buffer.from(key).toString('base64')
  // with "+/" as "-_").
  EXPECT_EQ(L"/mkfile/5000000/key/cGhvdG9zLzAxMjNhYmNkLmpwZw==", uri.makeFilePath(Record("photos"), 5000000));
  // 21474836481 is 5 * 2^32 + 1, so a size past 32 bits must be written in full.
  EXPECT_EQ(L"/mkfile/21474836481/key/cGhvdG9zLzAxMjNhYmNkLmpwZw==", uri.makeFilePath(Record("photos"), 21474836481));
}

}  // namespace
