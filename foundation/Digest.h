#pragma once
// Digests, Base64 and keyed hashes in the exact text forms that the storage
// services compare byte for byte: lower-case hex, Base64 on one line, the
// URL-safe alphabet with its "=" padding kept; and the strict Base64 reader
// of digests that a service sends. Stateless.
#include <string>

#include <boost/shared_array.hpp>

#include "foundation/BufferView.h"

// Bytes as lower-case hex, two digits per byte: the one hex encoder.
std::string HexEncode(const void* data, size_t length);
inline std::string HexEncode(const std::string& bytes) { return HexEncode(bytes.data(), bytes.size()); }

// Lower-case hex digests, two digits per byte. A negative length counts as 0.
std::string Md5Hex(const std::string& data);
std::string Md5Hex(const unsigned char* data, int length);
std::string Sha1Hex(const BufferView<char>& data);
std::string Sha1Hex(const std::string& data);
std::string Sha1Hex(const unsigned char* data, int length);
std::string Sha256Hex(const std::string& data);
std::string Sha256Hex(const BufferView<char>& data);
std::string Sha256Hex(const unsigned char* data, int length);

// Standard Base64 (RFC 4648, "+" and "/", "=" padding), one line.
std::string Base64Encode(const std::string& data);
// The raw 20-byte SHA-1 of data. A negative length counts as 0.
std::string Sha1Digest(const char* data, int length);
// Base64 in one alphabet, standard ("+", "/") or URL-safe ("-", "_"), with
// its "=" padding or none, into bytes. False, bytes empty, for any other
// text: a character of neither alphabet, both alphabets at once, a misplaced
// or short "=", a length no encoding has, or bits set past the last byte.
bool Base64Decode(const std::string& text, std::string& bytes);
// Base64Encode with "+" as "-" and "/" as "_"; the "=" padding stays.
std::string Base64UrlEncode(const std::string& data);
// The same for exactly the first 20 bytes of digest (an HMAC-SHA1 digest).
std::string Base64UrlEncode(boost::shared_array<unsigned char> digest);

// The keyed hashes that the signers use.
enum class HmacHash { Sha1, Sha256 };
// The raw HMAC of data under key (20 bytes for SHA-1, 32 for SHA-256).
std::string Hmac(HmacHash hash, const std::string& key, const std::string& data);

// Thin forms of Hmac under the names and argument orders the signers know.
// The 20-byte HMAC-SHA1 of data under key (note: data first).
boost::shared_array<unsigned char> HmacSha1(const std::string& data, const std::string& key);
// The 32-byte HMAC-SHA256 of message under key: raw, as 64 hex digits, as
// Base64 (44 characters).
std::string HmacSha256(const std::string& key, const std::string& message);
std::string HmacSha256Hex(const std::string& key, const std::string& message);
std::string HmacSha256Base64(const std::string& key, const std::string& data);
