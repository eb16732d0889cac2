// Which checksum texts may name an object, and how a computed checksum is
// held against the named one.
#include "src/cloud/ObjectChecksum.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ObjectChecksumTest, OnlyHexDigitsOfADigestsLengthNameAnObject) {
  struct Case {
    const char* name;
    std::string text;
    const char* type;
    bool names;
  };
  // Digest types take 8 to 64 hex digits in either case, and a CRC-32 takes 1 to 8; the type
  // matches in any letter case, and an empty type still accepts an upper-case MD5.
  const Case cases[] = {
      {"an MD5", "9e107d9d372bb6826bd81d3542a419d6", "md5", true},
      {"an MD5 in upper case", "9E107D9D372BB6826BD81D3542A419D6", "", true},
      {"a SHA-1", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12", "SHA1", true},
      {"eight digits", "01234567", "md5", true},
      {"64 digits", std::string(64, 'f'), "sha1", true},
      // The CRC-32's text drops leading zeros (DataCrypto).
      {"a CRC-32 of six digits", "1A2B3C", "crc", true},
      {"a CRC-32 of one digit", "0", "CRC", true},
      {"empty", "", "md5", false},
      {"empty, CRC-32", "", "crc", false},
      {"seven digits", "0123456", "md5", false},
      {"65 digits", std::string(65, 'f'), "md5", false},
      {"nine digits, CRC-32", "123456789", "crc", false},
      {"a path", "../../etc", "md5", false},
      {"a letter beyond f", "0123456g", "md5", false},
      {"a blank inside", "0123 4567", "md5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.names, cloud::IsChecksumText(c.text, c.type));
  }
}

TEST(ObjectChecksumTest, ComputedAndNamedAgreeInEitherLetterCase) {
  // Letter case is ignored, but a leading zero makes the texts differ, and two empty texts never
  // agree.
  EXPECT_TRUE(cloud::SameChecksum("9e107d9d", "9E107D9D"));
  EXPECT_FALSE(cloud::SameChecksum("9e107d9d", "9e107d9e"));
  EXPECT_FALSE(cloud::SameChecksum("9e107d9d", "09e107d9d"));
  EXPECT_FALSE(cloud::SameChecksum("", "")) << "no checksum proves nothing";
}

}  // namespace
