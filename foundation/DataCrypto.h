#pragma once
// The file checksums behind one interface: MD5 (the default), SHA-1 and
// CRC-32, chosen by name. One object serves one checksum job on one thread:
// feed it with update, then read hexDigest once at the end (a second call
// returns the same text).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace CryptoPP {
namespace Weak1 {
class MD5;
}
class SHA1;
}  // namespace CryptoPP

class DataCrypto {
 public:
  virtual ~DataCrypto() = default;
  virtual void update(const char* data, size_t length);
  virtual std::string hexDigest();

  // "sha1" gives SHA-1 and "crc" CRC-32, compared without regard to case;
  // any other name, the empty one included, gives MD5. The caller owns the
  // object.
  static DataCrypto* create(std::string name);
};

// 32 lower-case hex digits. The part uploaders also build one on the stack
// to log the MD5 of a part.
class Md5Crypto : public DataCrypto {
 public:
  Md5Crypto();
  ~Md5Crypto() override;
  void update(const char* data, size_t length) override;
  std::string hexDigest() override;

 private:
  std::unique_ptr<CryptoPP::Weak1::MD5> m_engine;
  bool m_finished = false;
  std::string m_digest;
};

// 40 lower-case hex digits. One-shot: after hexDigest, update is ignored.
class Sha1Crypto : public DataCrypto {
 public:
  Sha1Crypto();
  ~Sha1Crypto() override;
  void update(const char* data, size_t length) override;
  std::string hexDigest() override;

 private:
  std::unique_ptr<CryptoPP::SHA1> m_hasher;
  bool m_finished = false;
  std::string m_digest;
};

// The CRC-32 of zlib (reflected polynomial 0x04C11DB7, initial value and
// final complement 0xFFFFFFFF), written in upper-case hex without leading
// zeros: one to eight digits. hexDigest does not change the state.
class CrcCrypto : public DataCrypto {
 public:
  CrcCrypto();
  void update(const char* data, size_t length) override;
  std::string hexDigest() override;

 private:
  // zlib's running value: the register with the final complement applied.
  uint32_t m_crc = 0;
};

// Each byte as two lower-case hex digits, in order.
std::string BytesToHex(const std::vector<unsigned char>& bytes);
