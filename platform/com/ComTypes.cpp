/*
 * Compares GUIDs and converts them to and from the braced 8-4-4-4-12 hex form. GuidFromString
 * reads the layout that GuidToString writes, with Data1 to Data3 taken from the text's leading
 * bytes in order.
 */
#include "platform/com/ComTypes.h"

#include <cstdio>
#include <cstring>

const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID& IID_NULL = GUID_NULL;

bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

std::string GuidToString(REFGUID g) {
  // 38 characters plus the NUL fit in 40.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

namespace {

bool HexValue(char c, unsigned& v) {
  if (c >= '0' && c <= '9') v = static_cast<unsigned>(c - '0');
  else if (c >= 'a' && c <= 'f') v = static_cast<unsigned>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') v = static_cast<unsigned>(c - 'A' + 10);
  else return false;
  return true;
}

}  // namespace

bool GuidFromString(const std::string& text, GUID& guid) {
  // {8-4-4-4-12}: 38 characters with the braces.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  uint8_t bytes[16];
  size_t n = 0;
  // Dashes must sit at indices 9, 14, 19 and 24. The remaining 32 digits fill bytes 0 to 15 in
  // pairs, in either case.
  for (size_t i = 1; i < 37;) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (text[i] != '-') return false;
      ++i;
      continue;
    }
    unsigned hi, lo;
    if (!HexValue(text[i], hi) || !HexValue(text[i + 1], lo)) return false;
    bytes[n++] = static_cast<uint8_t>(hi << 4 | lo);
    i += 2;
  }
  // For {12345678-...} bytes 0 to 3 are 12 34 56 78, so Data1 is 0x12345678. Data4 takes bytes 8
  // to 15 as written.
  guid.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
               static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  guid.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  guid.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  std::memcpy(guid.Data4, bytes + 8, 8);
  return true;
}
