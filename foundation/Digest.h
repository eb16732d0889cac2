#pragma once
// Digests, Base64 and keyed hashes in the exact text forms that the storage
// services compare byte for byte: lower-case hex, Base64 on one line, the
// URL-safe alphabet with its "=" padding kept. Stateless; none fails.
#include <string>

#include <boost/shared_array.hpp>

#include "foundation/BufferView.h"

// Lower-case hex digests, two digits per byte. A negative length counts as 0.
std::string Md5Hex(const std::string& data);
std::string Md5Hex(const unsigned char* data, int length);
std::string Sha1Hex(const BufferView<char>& data);
std::string Sha256Hex(const std::string& data);
std::string Sha256Hex(const BufferView<char>& data);
std::string Sha256Hex(const unsigned char* data, int length);

// Standard Base64 (RFC 4648, "+" and "/", "=" padding), one line.
std::string Base64Encode(const std::string& data);
// Base64Encode with "+" as "-" and "/" as "_"; the "=" padding stays.
std::string Base64UrlEncode(const std::string& data);
// The same for exactly the first 20 bytes of digest (an HMAC-SHA1 digest).
std::string Base64UrlEncode(boost::shared_array<unsigned char> digest);

// The 20-byte HMAC-SHA1 of data under key.
boost::shared_array<unsigned char> HmacSha1(const std::string& data, const std::string& key);
// The 32-byte HMAC-SHA256 of data under key, as Base64 (44 characters).
std::string HmacSha256Base64(const std::string& key, const std::string& data);
