#pragma once
// The checksum that names an object (the key is that checksum and the
// file's extension): the text forms a page may send, and how a computed
// checksum is held against it. Stateless; any thread.
#include <string>

namespace cloud {

// True when text can name an object: 8 to 64 hexadecimal digits, or, for
// the CRC-32 (checksumType "crc" in any case, as DataCrypto::create reads
// it), whose text drops leading zeros, 1 to 8. Anything else would put the
// object at the bucket's root or under the bare extension.
bool IsChecksumText(const std::string& text, const std::string& checksumType);

// True when a computed checksum is the named one: the same hexadecimal
// digits, in either letter case.
bool SameChecksum(const std::string& computed, const std::string& named);

}  // namespace cloud
