// The part reader's object checksum: the whole file as its parts make it
// up, whichever part a run starts from, against the checksum classes run
// over the file in one go.
#include "src/cloud/PartReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "foundation/DataCrypto.h"
#include "foundation/StringUtil.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBytes.h"

using cloud::PartData;
using cloud::PartReader;

namespace {

constexpr int kPart = 65536;

std::string ChecksumOf(const std::string& bytes, const std::string& algorithm) {
  std::unique_ptr<DataCrypto> c(DataCrypto::create(algorithm));
  c->update(bytes.data(), bytes.size());
  return c->hexDigest();
}

TEST(PartReaderTest, TheObjectChecksumCoversEveryPartWhereverTheRunStarts) {
  struct Case {
    const char* name;
    size_t size;
    int first;  // the first part to send; those before are on the server
    const char* algorithm;
  };
  const Case cases[] = {
      {"a fresh run, MD5", 3 * kPart + 5, 0, "md5"},
      {"resumed at part 3, the first two read again, SHA-1", 3 * kPart + 5, 2, "sha1"},
      {"every part on the server, CRC-32", 3 * kPart + 5, 4, "CRC"},
      {"one short part", 100, 0, ""},
      {"parts of exactly the part size, resumed at the last", 2 * kPart, 1, "md5"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = TestBytes(c.size, static_cast<uint32_t>(c.size + c.first));
    const std::string path = dir.write("f.bin", bytes);
    const int count = static_cast<int>((c.size + kPart - 1) / kPart);
    PartReader reader(Utf8ToWide(path), static_cast<int64_t>(c.size), kPart, c.first, count, nullptr,
                      std::string(c.algorithm));
    std::string sent;
    for (int i = c.first; i < count; ++i) {
      const PartData part = reader.next();
      ASSERT_TRUE(part.ok);
      sent.append(part.data.m_data.get(), static_cast<size_t>(part.length));
    }
    EXPECT_TRUE(sent == bytes.substr(std::min(bytes.size(), static_cast<size_t>(c.first) * kPart)))
        << "the parts as sent";
    EXPECT_EQ(ChecksumOf(bytes, c.algorithm), reader.objectChecksum());
  }
}

TEST(PartReaderTest, NoChecksumWhenNoneWasAskedForOrPartsAreLeft) {
  TempDir dir;
  const std::string path = dir.write("f.bin", TestBytes(3 * kPart));
  {
    PartReader reader(Utf8ToWide(path), 3 * kPart, kPart, 0, 3, nullptr);
    for (int i = 0; i < 3; ++i) reader.next();
    EXPECT_EQ("", reader.objectChecksum());
  }
  // Parts never taken are never read: the answer comes at once, empty.
  PartReader reader(Utf8ToWide(path), 3 * kPart, kPart, 0, 3, nullptr, std::string("md5"));
  reader.next();
  EXPECT_EQ("", reader.objectChecksum());
}

TEST(PartReaderTest, AFileShorterThanItsPartsGivesNoChecksum) {
  TempDir dir;
  const std::string path = dir.write("f.bin", TestBytes(kPart));
  // Told of three parts, resumed at the third: the parts on the server can
  // no longer be read again whole.
  PartReader reader(Utf8ToWide(path), 3 * kPart, kPart, 2, 3, nullptr, std::string("md5"));
  EXPECT_FALSE(reader.next().ok);
  EXPECT_EQ("", reader.objectChecksum());
}

}  // namespace
