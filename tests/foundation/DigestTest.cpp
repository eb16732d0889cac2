/*
 * Checks the free digest and encoding functions against published vectors. These cover MD5, SHA-1
 * and SHA-256 hex digests over strings, byte pointers and BufferView inputs, plus Base64 encoding
 * and decoding in both alphabets, HMAC-SHA1 and HMAC-SHA256. Every overload of a function gets the
 * same input and must give the same text, so the overloads cannot drift apart. The decode table
 * fixes exactly which texts are accepted and what the output string holds afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/DataCrypto.h"
#include "foundation/Digest.h"

namespace {

// Copies the text into a new buffer one byte longer than the text, so even the empty text gets a
// non-null pointer. The view's length is the text size, and the extra byte is not part of it.
BufferView<char> ViewOf(const std::string& text) {
  BufferView<char> view(new char[text.size() + 1], static_cast<int>(text.size()));
  std::memcpy(view.m_data.get(), text.data(), text.size());
  return view;
}

// Reinterprets the string's bytes for the pointer-and-length overloads; the pointer is valid only
// while the string lives.
const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Takes the first 20 bytes of the digest, the length of a SHA-1 output, and hex-encodes them.
std::string Hex20(const boost::shared_array<unsigned char>& digest) {
  return BytesToHex(std::vector<unsigned char>(digest.get(), digest.get() + 20));
}

}  // namespace

TEST(Digest, HexDigestsMatchPublishedVectors) {
  // This is a 56-byte, two-block message. With the 0x80 byte and the 8-byte length, padding needs
  // 65 bytes, which spills past the first 64-byte block.
  const std::string kAlphabet448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  // MD5: RFC 1321 appendix A.5.
  struct { std::string in, md5; } md5Cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : md5Cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Md5Hex(c.in), c.md5);
    EXPECT_EQ(Md5Hex(Bytes(c.in), static_cast<int>(c.in.size())), c.md5);
  }
  // SHA-1 and SHA-256: FIPS 180-2 appendix examples, and the empty message.
  struct { std::string in, sha1, sha256; } shaCases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {kAlphabet448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : shaCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Sha1Hex(ViewOf(c.in)), c.sha1);
    EXPECT_EQ(Sha256Hex(c.in), c.sha256);
    EXPECT_EQ(Sha256Hex(ViewOf(c.in)), c.sha256);
    EXPECT_EQ(Sha256Hex(Bytes(c.in), static_cast<int>(c.in.size())), c.sha256);
  }
  // A default BufferView and a null pointer with a negative length both hash as the empty message.
  EXPECT_EQ(Sha1Hex(BufferView<char>()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(Md5Hex(nullptr, -3), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Digest, Base64IsOneLineWithStandardAndUrlAlphabets) {
  // RFC 4648 section 10.
  struct { std::string in, out; } cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Base64Encode(c.in), c.out);
    EXPECT_EQ(Base64UrlEncode(c.in), c.out);
  }
  // These three bytes encode to the four characters where the alphabets differ: + and / in the
  // standard one, - and _ in the URL-safe one.
  EXPECT_EQ(Base64Encode("\xFB\xFF\xBF"), "+/+/");
  EXPECT_EQ(Base64UrlEncode("\xFB\xFF\xBF"), "-_-_");
  // 200 bytes make 67 groups of three, the last one partial, so the output is 67 × 4 = 268
  // characters on one line with no breaks.
  std::string longText(200, 'x');
  std::string encoded = Base64Encode(longText);
  EXPECT_EQ(encoded.find('\n'), std::string::npos);
  EXPECT_EQ(encoded.size(), 268u);
}

TEST(Digest, Base64DecodeReadsEitherAlphabetAndRefusesAnythingElse) {
  // RFC 4648 section 10, its URL-safe alphabet (section 5), and SHA-1
  // digests as services send them: FIPS 180-2's "abc", and Qiniu's mkblk
  // reference example of a block "checksum". Hex columns from Python's
  // base64 module.
  struct {
    const char* name;
    std::string text;
    bool ok;
    const char* hex;  // the bytes read
  } cases[] = {
      {"empty", "", true, ""},
      {"padded", "Zm9vYg==", true, "666f6f62"},
      {"unpadded", "Zm9vYg", true, "666f6f62"},
      {"one pad", "Zm9vYmE=", true, "666f6f6261"},
      {"one pad left out", "Zm9vYmE", true, "666f6f6261"},
      {"no pad needed", "Zm9vYmFy", true, "666f6f626172"},
      {"standard alphabet", "+/+/", true, "fbffbf"},
      {"URL-safe alphabet", "-_-_", true, "fbffbf"},
      {"a SHA-1, standard", "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=", true, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"a SHA-1, URL-safe", "qZk-NkcGgWq6PiVxeFDCbJzQ2J0=", true, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"a SHA-1, URL-safe unpadded", "qZk-NkcGgWq6PiVxeFDCbJzQ2J0", true, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"Qiniu's example checksum", "wQ-csvpBHkZrhihcytio7HXizco=", true, "c10f9cb2fa411e466b86285ccad8a8ec75e2cdca"},
      // Its letters are Base64 too: 30 bytes, no SHA-1.
      {"a SHA-1 in hex", "a9993e364706816aba3e25717850c26c9cd0d89d", true,
       "6bdf7dddedfae3bd3af35e9a6daddedb9ef5efce74736e9cf5c77477cf5d"},
      {"both alphabets", "qZk+NkcGgWq6PiVxeFDCbJzQ2J0_", false, ""},
      {"a blank inside", "Zm9v Yg==", false, ""},
      {"a line end after", "Zm9vYg==\n", false, ""},
      {"a NUL inside", std::string("Zm9v\0Yg==", 9), false, ""},
      {"a letter of neither alphabet", "Zm9v*Yg=", false, ""},
      {"not ASCII", "Zm9vYm\xC3\xA9", false, ""},
      {"\"=\" inside", "Zm9=YmFy", false, ""},
      {"one pad short", "Zm9vYg=", false, ""},
      {"one pad too many", "Zm9vYmE==", false, ""},
      {"padding a whole group", "Zm9vYmFy====", false, ""},
      {"padding alone", "==", false, ""},
      {"a length no encoding has", "Zm9vY", false, ""},
      {"bits past the last byte", "Zm9vYh==", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // bytes starts non-empty, so each case shows that a failed decode leaves it empty instead of
    // keeping old or partial bytes.
    std::string bytes = "left over";
    // The cases fix these rules. Either alphabet is accepted, but never both in one text. Padding
    // must be exactly right or left out entirely. Blanks, line ends, NULs, other characters and
    // impossible lengths such as 5 characters are refused. So is a last character whose unused
    // bits are not zero, as in Zm9vYh==.
    EXPECT_EQ(c.ok, Base64Decode(c.text, bytes));
    // HexEncode gives lower-case hex, matching the hex column, and the empty string for a failed
    // decode.
    EXPECT_EQ(c.hex, HexEncode(bytes));
  }
}

TEST(Digest, HmacMatchesRfcVectors) {
  const std::string kLongData = "Test Using Larger Than Block-Size Key - Hash Key First";
  // HMAC-SHA1: RFC 2202 cases 1, 2, 3, 6, then empty key and data (Python's
  // hmac module). The URL-safe Base64 texts are of the same digests.
  struct { std::string name, key, data, hex, url; } sha1Cases[] = {
      {"rfc2202-1", std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00",
       "thcxhlUFcmTii8C2-zeMjvFGvgA="},
      {"rfc2202-2", "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79",
       "7_zfauXrL6LSdBbV8YTfnCWafHk="},
      {"rfc2202-3", std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3",
       "El1zQrmsEc2Ro5r0iqF7T2PxddM="},
      {"rfc2202-6", std::string(80, '\xaa'), kLongData, "aa4ae5e15272d00e95705637ce8a3b55ed402112",
       "qkrl4VJy0A6VcFY3zoo7Ve1AIRI="},
      {"empty", "", "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d", "-9sdGxiqbAgyS31ktx-3Y3BpDh0="},
  };
  // Case 6's 80-byte key is longer than the 64-byte SHA-1 block, so the key must be hashed before
  // use. The empty case uses a key shorter than any block.
  for (const auto& c : sha1Cases) {
    SCOPED_TRACE(c.name);
    // HmacSha1 takes the data first and the key second, while HmacSha256Base64 below takes the key
    // first.
    auto digest = HmacSha1(c.data, c.key);
    EXPECT_EQ(Hex20(digest), c.hex);
    // Base64UrlEncode also accepts the digest array directly, and its texts keep their = padding.
    EXPECT_EQ(Base64UrlEncode(digest), c.url);
  }
  // HMAC-SHA256: RFC 4231 cases 1, 2, 3, 6 and empty key and data, in Base64.
  struct { std::string name, key, data, base64; } sha256Cases[] = {
      {"rfc4231-1", std::string(20, '\x0b'), "Hi There", "sDRMYdjbOFNcqK/OrwvxK4gdwgDJgz2nJuk3bC4yz/c="},
      {"rfc4231-2", "Jefe", "what do ya want for nothing?", "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM="},
      {"rfc4231-3", std::string(20, '\xaa'), std::string(50, '\xdd'),
       "dz6pHjaADkaFTbjr0JGBpylZCYs++MEi2WNVFM7VZf4="},
      {"rfc4231-6", std::string(131, '\xaa'), kLongData, "YOQxWR7gtn8Niiaqy/W3f44LxiE3KMUUBUYEDw7jf1Q="},
      {"empty", "", "", "thNnmggU2ex3L5XXeMNfxf8Wl8STcVZTxscSFEKSxa0="},
  };
  for (const auto& c : sha256Cases) {
    SCOPED_TRACE(c.name);
    // The result is standard-alphabet Base64 with padding, unlike the URL-safe texts above. The
    // 131-byte key of rfc4231-6 is again longer than the block.
    EXPECT_EQ(HmacSha256Base64(c.key, c.data), c.base64);
  }
}
