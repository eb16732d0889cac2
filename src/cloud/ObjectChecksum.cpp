/*
 * Tests whether a text can name an object by checksum, using a length range chosen by algorithm
 * and hexadecimal digits only, and compares a computed checksum with a named one, ignoring letter
 * case.
 */
#include "src/cloud/ObjectChecksum.h"

#include <boost/algorithm/string/predicate.hpp>

#include <locale>

namespace cloud {

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool IsChecksumText(const std::string& text, const std::string& checksumType) {
  const bool crc = boost::algorithm::iequals(checksumType, "crc", std::locale::classic());
  // For example, checksumType "CRC" allows 1 to 8 digits, so "1a" passes, while "md5" allows 8 to
  // 64, so "1a" fails.
  const size_t fewest = crc ? 1 : 8;
  const size_t most = crc ? 8 : 64;
  if (text.size() < fewest || text.size() > most) return false;
  for (char c : text)
    if (!IsHexDigit(c)) return false;
  return true;
}

bool SameChecksum(const std::string& computed, const std::string& named) {
  // An empty computed checksum never matches, not even an empty named one.
  return !computed.empty() && boost::algorithm::iequals(computed, named, std::locale::classic());
}

}  // namespace cloud
