/*
 * Checks the digest objects made by DataCrypto::create. Each object is fed through update,
 * sometimes in many pieces, and read back with hexDigest. The result must match both the one-shot
 * digest and known answers. The name picks MD5, SHA-1 or CRC-32 in any letter case. CRC texts are
 * upper-case hex with no leading zeros, while MD5 and SHA-1 texts are lower-case. A last check
 * covers BytesToHex on its own.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DataCrypto.h"
#include "tests/support/TestBytes.h"

namespace {

// One-shot helper that makes a fresh object for each call, so calls share no state; the piecewise
// tests compare their results against it.
std::string Digest(const std::string& algorithm, const std::string& data) {
  std::unique_ptr<DataCrypto> crypto(DataCrypto::create(algorithm));
  crypto->update(data.data(), data.size());
  return crypto->hexDigest();
}

}  // namespace

TEST(DataCrypto, ChoosesTheAlgorithmByNameInAnyCase) {
  // Known answers for "123456789": MD5 from RFC 1321's algorithm (md5sum),
  // SHA-1 from sha1sum, CRC-32 the standard check value CBF43926.
  struct { std::string name, digest; } cases[] = {
      {"sha1", "f7c3bc1d808e04732adf679965ccc34ca7ae3441"},
      {"SHA1", "f7c3bc1d808e04732adf679965ccc34ca7ae3441"},
      {"Sha1", "f7c3bc1d808e04732adf679965ccc34ca7ae3441"},
      {"crc", "CBF43926"},
      {"CRC", "CBF43926"},
      {"md5", "25f9e794323b453885f5181f1b624d0b"},
      {"MD5", "25f9e794323b453885f5181f1b624d0b"},
      {"sha256", "25f9e794323b453885f5181f1b624d0b"},
      {"", "25f9e794323b453885f5181f1b624d0b"},
  };
  // Any name other than md5, sha1 and crc is expected to fall back to MD5, including sha256 and
  // the empty name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Digest(c.name, "123456789"), c.digest);
  }
}

TEST(DataCrypto, EmptyInputAndShortCrcTexts) {
  EXPECT_EQ(Digest("md5", ""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Digest("sha1", ""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  // An empty CRC is the single digit 0, not eight zeros.
  EXPECT_EQ(Digest("crc", ""), "0");
  // zlib.crc32(b"665") == 0x81566: no leading zeros.
  EXPECT_EQ(Digest("crc", "665"), "81566");
}

TEST(DataCrypto, DigestIsStableAndCrcStateIsKept) {
  for (const char* name : {"md5", "sha1", "crc"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<DataCrypto> crypto(DataCrypto::create(name));
    crypto->update("12345", 5);
    crypto->update("6789", 4);
    std::string first = crypto->hexDigest();
    // A second hexDigest must give the same text, so reading the digest may not consume or reset
    // the running state.
    EXPECT_EQ(crypto->hexDigest(), first);
    EXPECT_EQ(first, Digest(name, "123456789"));
  }
  Md5Crypto partMd5;  // as the part uploaders use it
  partMd5.update("abc", 3);
  EXPECT_EQ(partMd5.hexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(DataCrypto, PiecesOfAnySizeGiveTheOneShotDigest) {
  const std::string data = TestBytes(3 * 1024 * 1024 + 77);
  for (const char* name : {"md5", "sha1", "crc"}) {
    const std::string whole = Digest(name, data);
    // Sizes 63, 64 and 65 straddle the 64-byte block of MD5 and SHA-1. The data, 3 MiB plus 77
    // bytes, ends in both a partial block and a partial piece.
    for (size_t piece : {size_t(1), size_t(3), size_t(63), size_t(64), size_t(65), size_t(1000), size_t(1 << 20)}) {
      SCOPED_TRACE(std::string(name) + " piece " + std::to_string(piece));
      std::unique_ptr<DataCrypto> crypto(DataCrypto::create(name));
      // Byte by byte only over a prefix; the tail in pieces of the size.
      size_t pos = 0;
      while (pos < data.size()) {
        size_t n = std::min(piece, data.size() - pos);
        crypto->update(data.data() + pos, n);
        pos += n;
        // Feeding 3 MiB one byte at a time would be slow, so after the first 4096 bytes the piece
        // size jumps to 4093, an odd size that keeps pieces out of step with blocks.
        if (piece == 1 && pos >= 4096) piece = 4093;
      }
      EXPECT_EQ(crypto->hexDigest(), whole);
    }
  }
  // Every split point of a short text, for each algorithm.
  const std::string text = "The quick brown fox jumps over the lazy dog, 0123456789 times over.";
  for (const char* name : {"md5", "sha1", "crc"}) {
    const std::string whole = Digest(name, text);
    // split runs from 0 up to the full length inclusive, so both an empty first update and an
    // empty second update are covered.
    for (size_t split = 0; split <= text.size(); ++split) {
      SCOPED_TRACE(std::string(name) + " split " + std::to_string(split));
      std::unique_ptr<DataCrypto> crypto(DataCrypto::create(name));
      crypto->update(text.data(), split);
      crypto->update(text.data() + split, text.size() - split);
      EXPECT_EQ(crypto->hexDigest(), whole);
    }
  }
}

TEST(DataCrypto, CrcJobsStartingTogetherAgree) {
  const std::string data = TestBytes(1 << 20);
  const std::string expected = Digest("crc", data);
  std::vector<std::string> results(3);
  std::vector<std::thread> threads;
  // Each thread makes its own object. All three results must equal the digest computed before any
  // thread starts, so objects running at the same time must not disturb one another.
  for (int i = 0; i < 3; ++i) threads.emplace_back([&, i] { results[i] = Digest("CRC", data); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, expected);
}

TEST(DataCrypto, BytesToHexIsLowerCaseZeroFilled) {
  // Each byte gives exactly two lower-case digits, so 0x00 and 0x0f keep their leading zero,
  // unlike the CRC text.
  EXPECT_EQ(BytesToHex({0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
  EXPECT_EQ(BytesToHex({}), "");
}
