// The COS multi-use signature against fixed values, and the path of the
// file requests. The expected signatures were computed with Node.js 20's
// crypto, apart from our code:
//   P = `a=${appid}&b=${bucket}&k=${ak}&e=${t + 7200}&t=${t}&r=${r}&f=`
//   Buffer.concat([crypto.createHmac('sha1', sk).update(P).digest(),
//                  Buffer.from(P)]).toString('base64')
// (texts as UTF-8). The peer tests check the same signature with the same
// crypto on every request of the real program.
#include <gtest/gtest.h>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <string>

#include "foundation/StringUtil.h"
#include "platform/Clock.h"
#include "src/cloud/qcloud/QCloudCredentials.h"
#include "src/cloud/qcloud/QCloudRequest.h"
#include "src/cloud/qcloud/QCloudUri.h"

namespace {

std::string Base64Decode(const std::string& text) {
  std::string out;
  CryptoPP::StringSource(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(out)));
  return out;
}

std::shared_ptr<qcloud::QCloudRequest> Record(const std::string& appid, const std::string& bucket,
                                              const std::string& ak, const std::string& sk) {
  auto record = std::make_shared<qcloud::QCloudRequest>();
  record->m_name = "qcloud";
  record->m_appid = appid;
  record->m_bucket = bucket;
  record->m_ak = ak;
  record->m_sk = sk;
  return record;
}

TEST(QCloudCredentials, SignaturesOfFixedInputs) {
  struct Case {
    const char* name;
    const char* appid;
    const char* bucket;
    const char* ak;
    const char* sk;
    int64_t t;
    uint32_t r;
    const char* expected;  // Node.js crypto, as above
  };
  const Case cases[] = {
      {"an account", "1250000000", "photos", "AKIDSKYHAULCOS", "skyhaul/cos+secret", 1700000000, 2081337,
       "CtLzfP3O5+jZsmegl3QEXt2qe1lhPTEyNTAwMDAwMDAmYj1waG90b3Mmaz1BS0lEU0tZSEFVTENPUyZlPTE3MDAwMDcyMDAmdD0xNzAwMDAw"
       "MDAwJnI9MjA4MTMzNyZmPQ=="},
      {"every text empty, the epoch", "", "", "", "", 0, 0,
       "2RRaODRAfj1qx0EtBSTQUcYQMdxhPSZiPSZrPSZlPTcyMDAmdD0wJnI9MCZmPQ=="},
      {"after 2038, the largest nonce", "1250000000", "bk", "AKIDSKYHAULCOS", "skyhaul/cos+secret", 4102444800,
       4294967295u,
       "0juJ8eS372i3lNY5lr8kqztRBpxhPTEyNTAwMDAwMDAmYj1iayZrPUFLSURTS1lIQVVMQ09TJmU9NDEwMjQ1MjAwMCZ0PTQxMDI0NDQ4MDAm"
       "cj00Mjk0OTY3Mjk1JmY9"},
      {"Chinese letters in bucket and keys", "10022853", "照片-1", "AKID中文", "密钥+/=", 1483228800, 123456789,
       "ijzhq7uJEuQHPVHjwkt0Qkq3xHhhPTEwMDIyODUzJmI954Wn54mHLTEmaz1BS0lE5Lit5paHJmU9MTQ4MzIzNjAwMCZ0PTE0ODMyMjg4MDAm"
       "cj0xMjM0NTY3ODkmZj0="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = Record(c.appid, c.bucket, c.ak, c.sk);
    const std::string signature = qcloud::QCloudCredentials::signAt(*record, c.t, c.r);
    EXPECT_EQ(c.expected, signature);
    // 20 bytes of digest, then the signed text in the clear.
    const std::string decoded = Base64Decode(signature);
    ASSERT_GT(decoded.size(), 20u);
    EXPECT_EQ(qcloud::QCloudCredentials::signedText(*record, c.t, c.r), decoded.substr(20));
    EXPECT_EQ("&f=", decoded.substr(decoded.size() - 3));
  }
}

// The signed text of a signature made now.
std::string SignedTextNow(const std::shared_ptr<cloud::ResRequest>& record) {
  return Base64Decode(qcloud::QCloudCredentials().sign(record)).substr(20);
}

TEST(QCloudCredentials, SignedNowInUtcWithAFreshNonceEachTime) {
  // West of UTC: local time, counted as UTC, would be 8 hours behind and
  // every signature born expired.
  setenv("TZ", "SKY8", 1);
  tzset();
  auto record = Record("1250000000", "bk", "AKIDSKYHAULCOS", "skyhaul/cos+secret");
  const std::time_t before = platform::WallClock();
  const std::string text = SignedTextNow(record);
  const std::time_t after = platform::WallClock();
  const size_t at = text.find("&t=") + 3;
  const int64_t t = std::stoll(text.substr(at, text.find('&', at) - at));
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);

  // A pinned second: e is exactly t + 7200, and no two signatures of that
  // second share their nonce.
  platform::SetWallClockSource([] { return static_cast<std::time_t>(4102444800); });
  std::set<std::string> nonces;
  for (int i = 0; i < 8; ++i) {
    const std::string pinned = SignedTextNow(record);
    EXPECT_EQ(0u, pinned.find("a=1250000000&b=bk&k=AKIDSKYHAULCOS&e=4102452000&t=4102444800&r=")) << pinned;
    nonces.insert(pinned);
  }
  platform::SetWallClockSource(nullptr);
  EXPECT_EQ(8u, nonces.size());
}

TEST(QCloudUri, FilePaths) {
  struct Case {
    const char* name;
    const char* appid;
    const char* bucket;
    const char* folder;
    const char* expected;
  };
  const Case cases[] = {
      {"no folder", "1250000000", "bk", "", "/files/v1/1250000000/bk/0123abcd.jpg"},
      {"a folder", "1250000000", "bk", "docs", "/files/v1/1250000000/bk/docs/0123abcd.jpg"},
      {"nested folders keep their slashes", "1250000000", "bk", "a/b/", "/files/v1/1250000000/bk/a/b/0123abcd.jpg"},
      {"blank and Chinese letters", "1250000000", "bk", "my docs/照片",
       "/files/v1/1250000000/bk/my%20docs/%E7%85%A7%E7%89%87/0123abcd.jpg"},
      {"query and fragment marks stay in the key", "1250000000", "bk", "a?b#c",
       "/files/v1/1250000000/bk/a%3Fb%23c/0123abcd.jpg"},
      {"appid and bucket are one segment each", "12/..", "b k", "", "/files/v1/12%2F../b%20k/0123abcd.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = Record(c.appid, c.bucket, "ak", "sk");
    record->m_folder = c.folder;
    record->m_md5 = "0123abcd";
    record->setLocalFile(L"/data/a.jpg");
    EXPECT_EQ(c.expected, WideToUtf8(qcloud::QCloudCredentials::filePath(record)));
  }
}

}  // namespace
