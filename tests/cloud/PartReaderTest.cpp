// The part reader's object checksum: the whole file as its parts make it
// up, whichever part a run starts from, against the checksum classes run
// over the file in one go; and the check of each part already on the
// server as it is read again.
#include "src/cloud/PartReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

TEST(PartReaderTest, EachPartOnTheServerIsCheckedAsItIsReadAgain) {
  struct Case {
    const char* name;
    int first;    // the first part to send
    int failing;  // the part its check refuses; -1: none
  };
  const Case cases[] = {
      {"every part holds", 3, -1},
      {"the second part differs", 3, 1},
      {"every part on the server, the short last one differs", 4, 3},
      {"a fresh run checks nothing", 0, -1},
  };
  TempDir dir;
  const std::string bytes = TestBytes(3 * kPart + 5);
  const std::string path = dir.write("f.bin", bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written on the checksum thread; read once objectChecksum() answered.
    std::vector<int> checked;
    bool asRead = true;
    PartReader reader(Utf8ToWide(path), static_cast<int64_t>(bytes.size()), kPart, c.first, 4, nullptr,
                      std::string("md5"), [&](int index, const char* data, int length) {
                        checked.push_back(index);
                        asRead = asRead && std::string(data, static_cast<size_t>(length)) ==
                                               bytes.substr(static_cast<size_t>(index) * kPart, kPart);
                        return index != c.failing;
                      });
    for (int i = c.first; i < 4; ++i) ASSERT_TRUE(reader.next().ok);
    const std::string checksum = reader.objectChecksum();
    const int last = c.failing >= 0 ? c.failing : c.first - 1;
    std::vector<int> expected;
    for (int i = 0; i <= last; ++i) expected.push_back(i);
    EXPECT_EQ(expected, checked) << "in order, none after a refused one";
    EXPECT_TRUE(asRead) << "each with its bytes";
    EXPECT_EQ(c.failing, reader.changedPart());
    EXPECT_EQ(c.failing >= 0 ? std::string() : ChecksumOf(bytes, "md5"), checksum);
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
