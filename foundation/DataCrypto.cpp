/*
 * Implements the three checksum classes, MD5 and SHA-1 over Crypto++ and CRC-32 over zlib, plus
 * the factory that picks one by name. MD5 and SHA-1 finalise on the first hexDigest and cache the
 * text; after that, update does nothing. CRC keeps only its running value and formats it again on
 * each call.
 */
#include "foundation/DataCrypto.h"

#include "foundation/Digest.h"

// Must come before cryptopp/md5.h so that MD5 in the Weak1 namespace can be used.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>
#include <cryptopp/sha.h>
#include <zlib.h>

#include <cstdio>
#include <mutex>

#include <boost/algorithm/string/predicate.hpp>

namespace {

template <size_t N>
std::string Hex(const CryptoPP::byte (&digest)[N]) {
  // N comes from the array type: 16 bytes give 32 digits for MD5, and 20 bytes give 40 for SHA-1.
  return HexEncode(digest, N);
}

// zlib keeps its CRC table in static storage; asking for it once, under
// call_once, settles it before any checksum thread runs, also on a zlib
// built to fill its table at run time.
void PrepareCrcTable() {
  static std::once_flag once;
  std::call_once(once, [] { (void)get_crc_table(); });
}

}  // namespace

// The base accepts input and yields an empty digest; create never returns a base object.
void DataCrypto::update(const char*, size_t) {}

std::string DataCrypto::hexDigest() { return std::string(); }

DataCrypto* DataCrypto::create(std::string name) {
  if (boost::algorithm::iequals(name, "sha1")) return new Sha1Crypto();
  if (boost::algorithm::iequals(name, "crc")) return new CrcCrypto();
  // Any name other than the two above, the empty one included, falls back to MD5.
  return new Md5Crypto();
}

Md5Crypto::Md5Crypto() : m_engine(std::make_unique<CryptoPP::Weak1::MD5>()) {}

Md5Crypto::~Md5Crypto() = default;

void Md5Crypto::update(const char* data, size_t length) {
  // Null or empty input is skipped, as is input after finalising.
  if (m_finished || !data || length == 0) return;
  m_engine->Update(reinterpret_cast<const CryptoPP::byte*>(data), length);
}

std::string Md5Crypto::hexDigest() {
  if (!m_finished) {
    CryptoPP::byte digest[CryptoPP::Weak1::MD5::DIGESTSIZE];
    // Final also restarts the engine, but m_finished keeps later updates out, so the cached text
    // remains the answer.
    m_engine->Final(digest);
    m_digest = Hex(digest);
    m_finished = true;
  }
  return m_digest;
}

Sha1Crypto::Sha1Crypto() : m_hasher(std::make_unique<CryptoPP::SHA1>()) {}

Sha1Crypto::~Sha1Crypto() = default;

void Sha1Crypto::update(const char* data, size_t length) {
  if (m_finished || !data || length == 0) return;
  m_hasher->Update(reinterpret_cast<const CryptoPP::byte*>(data), length);
}

std::string Sha1Crypto::hexDigest() {
  if (!m_finished) {
    CryptoPP::byte digest[CryptoPP::SHA1::DIGESTSIZE];
    m_hasher->Final(digest);
    m_digest = Hex(digest);
    m_finished = true;
  }
  return m_digest;
}

// The table is settled in the constructor, on the creating thread, before any update can run.
CrcCrypto::CrcCrypto() { PrepareCrcTable(); }

void CrcCrypto::update(const char* data, size_t length) {
  if (!data || length == 0) return;
  // crc32_z takes a size_t length, so large buffers need no splitting. Starting from 0, the input
  // "123456789" gives CBF43926.
  m_crc = static_cast<uint32_t>(crc32_z(m_crc, reinterpret_cast<const Bytef*>(data), length));
}

std::string CrcCrypto::hexDigest() {
  char text[9];
  // %X without a width drops leading zeros, so 0x0000ABCD prints as ABCD. Nine bytes hold eight
  // digits plus the terminator.
  std::snprintf(text, sizeof(text), "%X", static_cast<unsigned>(m_crc));
  return text;
}

std::string BytesToHex(const std::vector<unsigned char>& bytes) { return HexEncode(bytes.data(), bytes.size()); }
