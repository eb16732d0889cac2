/*
 * Wraps Crypto++ for the uploaders' hex digests, HMACs and Base64 in the standard and URL
 * alphabets. Every hex text comes from HexEncode in lower case. Lengths given as int are clamped
 * to zero, so a negative length hashes as empty input. Base64Decode accepts only one alphabet,
 * correct padding and text that re-encodes to itself.
 */
#include "foundation/Digest.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hmac.h>
#include <cryptopp/md5.h>
#include <cryptopp/sha.h>

#include <algorithm>

namespace {

// The digest of length bytes as lower-case hex without separators.
template <typename Hash>
std::string HexDigest(const void* data, size_t length) {
  // Null or empty input still finalises, giving the digest of no bytes.
  Hash hash;
  if (data && length > 0) hash.Update(static_cast<const CryptoPP::byte*>(data), length);
  CryptoPP::byte digest[Hash::DIGESTSIZE];
  hash.Final(digest);
  return HexEncode(digest, sizeof(digest));
}

template <typename Hash>
std::string HmacOf(const std::string& key, const std::string& data) {
  // Returns raw bytes, not text: 20 for SHA-1 and 32 for SHA-256.
  CryptoPP::HMAC<Hash> mac(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
  std::string digest(CryptoPP::HMAC<Hash>::DIGESTSIZE, '\0');
  mac.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(&digest[0]),
                      reinterpret_cast<const CryptoPP::byte*>(data.data()), data.size());
  return digest;
}

std::string Base64Bytes(const void* data, size_t length) {
  std::string out;
  // false turns off line breaks; the erase below removes any newline still written.
  CryptoPP::Base64Encoder encoder(new CryptoPP::StringSink(out), false);
  encoder.Put(static_cast<const CryptoPP::byte*>(data), length);
  encoder.MessageEnd();
  out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
  return out;
}

template <typename Decoder>
void DecodeWith(const std::string& text, std::string& out) {
  Decoder decoder(new CryptoPP::StringSink(out));
  decoder.Put(reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
  decoder.MessageEnd();
}

// A negative length such as -5 gives 0.
size_t Count(int length) { return length > 0 ? static_cast<size_t>(length) : 0; }

// Only the two characters are swapped; any '=' padding stays.
std::string ToUrlAlphabet(std::string text) {
  for (char& c : text) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
  }
  return text;
}

}  // namespace

// High nibble first: the byte 0xA7 gives "a7".
std::string HexEncode(const void* data, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

std::string Md5Hex(const std::string& data) {
  return HexDigest<CryptoPP::Weak1::MD5>(data.data(), data.size());
}

std::string Md5Hex(const unsigned char* data, int length) { return HexDigest<CryptoPP::Weak1::MD5>(data, Count(length)); }

std::string Sha1Hex(const BufferView<char>& data) { return HexDigest<CryptoPP::SHA1>(data.m_data.get(), Count(data.m_length)); }

std::string Sha1Hex(const std::string& data) { return HexDigest<CryptoPP::SHA1>(data.data(), data.size()); }

std::string Sha1Hex(const unsigned char* data, int length) { return HexDigest<CryptoPP::SHA1>(data, Count(length)); }

std::string Sha256Hex(const std::string& data) {
  return HexDigest<CryptoPP::SHA256>(data.data(), data.size());
}

std::string Sha256Hex(const BufferView<char>& data) {
  return HexDigest<CryptoPP::SHA256>(data.m_data.get(), Count(data.m_length));
}

std::string Sha256Hex(const unsigned char* data, int length) { return HexDigest<CryptoPP::SHA256>(data, Count(length)); }

std::string Base64Encode(const std::string& data) { return Base64Bytes(data.data(), data.size()); }

// Raw 20-byte SHA-1 digest, not hex; a null pointer or non-positive length gives the digest of no
// bytes.
std::string Sha1Digest(const char* data, int length) {
  CryptoPP::SHA1 hash;
  if (data && length > 0) hash.Update(reinterpret_cast<const CryptoPP::byte*>(data), Count(length));
  std::string digest(CryptoPP::SHA1::DIGESTSIZE, '\0');
  hash.Final(reinterpret_cast<CryptoPP::byte*>(&digest[0]));
  return digest;
}

bool Base64Decode(const std::string& text, std::string& bytes) {
  bytes.clear();
  // Crypto++'s decoders skip what they cannot read: the text is held to one
  // alphabet and its padding here, and to the one encoding of what it
  // decodes to below.
  const size_t body = text.find_last_not_of('=') + 1;  // 0 when none
  const size_t padding = text.size() - body;
  const std::string digits = text.substr(0, body);
  bool standard = false;
  bool url = false;
  for (char c : digits) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) continue;
    if (c == '+' || c == '/')
      standard = true;
    else if (c == '-' || c == '_')
      url = true;
    else
      return false;
  }
  // "=" only as many as complete the last group of four.
  const size_t missing = (4 - body % 4) % 4;
  // A body of length 1 mod 4 cannot come from any byte string. Example: "QQ==" has body 2, padding
  // 2 and missing 2, and so passes.
  if ((standard && url) || body % 4 == 1 || (padding != 0 && padding != missing)) return false;
  std::string out;
  if (url)
    DecodeWith<CryptoPP::Base64URLDecoder>(digits, out);
  else
    DecodeWith<CryptoPP::Base64Decoder>(digits, out);
  // Re-encoding catches unused low bits that are not zero: "QR==" decodes to the same byte as
  // "QQ==", re-encodes as "QQ" and is refused.
  std::string again = Base64Bytes(out.data(), out.size());
  if (url) again = ToUrlAlphabet(again);
  again.erase(again.find_last_not_of('=') + 1);
  if (again != digits) return false;
  // Written only on success; since bytes was cleared at the start, every failure leaves it empty.
  bytes = out;
  return true;
}

std::string Base64UrlEncode(const std::string& data) { return ToUrlAlphabet(Base64Encode(data)); }

// Encodes exactly 20 bytes, the size HmacSha1 returns; a null array gives an empty string.
std::string Base64UrlEncode(boost::shared_array<unsigned char> digest) {
  if (!digest) return std::string();
  return ToUrlAlphabet(Base64Bytes(digest.get(), 20));
}

std::string Hmac(HmacHash hash, const std::string& key, const std::string& data) {
  switch (hash) {
    case HmacHash::Sha1: return HmacOf<CryptoPP::SHA1>(key, data);
    case HmacHash::Sha256: return HmacOf<CryptoPP::SHA256>(key, data);
  }
  // Reached only for a value outside the two enumerators.
  return std::string();
}

// The array holds the 20 raw MAC bytes and carries no length. Note the data-then-key order of the
// parameters.
boost::shared_array<unsigned char> HmacSha1(const std::string& data, const std::string& key) {
  const std::string mac = Hmac(HmacHash::Sha1, key, data);
  boost::shared_array<unsigned char> out(new unsigned char[mac.size()]);
  std::copy(mac.begin(), mac.end(), out.get());
  return out;
}

// The key comes first here, unlike HmacSha1.
std::string HmacSha256(const std::string& key, const std::string& message) {
  return Hmac(HmacHash::Sha256, key, message);
}

std::string HmacSha256Hex(const std::string& key, const std::string& message) {
  return HexEncode(HmacSha256(key, message));
}

std::string HmacSha256Base64(const std::string& key, const std::string& data) {
  const std::string mac = HmacSha256(key, data);
  return Base64Bytes(mac.data(), mac.size());
}
