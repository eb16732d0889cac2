/*
 * Percent-encodes each piece of the COS file path separately, then joins them under "/files/v1/".
 * The key alone keeps its slashes.
 */
#include "src/cloud/qcloud/QCloudUri.h"

#include "foundation/StringUtil.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/qcloud/QCloudRequest.h"

namespace qcloud {

std::string PathEncode(const std::string& text, bool keepSlash) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Reading each byte as unsigned keeps bytes of 0x80 and above in range for the hex lookup.
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || (keepSlash && c == '/');
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      // The high nibble, then the low one. A blank (0x20) becomes "%20", and a UTF-8 byte 0xE4
      // becomes "%E4".
      out += {'%', kDigits[c >> 4], kDigits[c & 15]};
    }
  }
  return out;
}

std::wstring QCloudUri::objectPath(const std::shared_ptr<cloud::ResRequest>& request) {
  // The appid and bucket have "/" encoded, so each stays a single path segment.
  return Utf8ToWide("/files/v1/" + PathEncode(AppIdOf(*request), false) + "/" +
                    PathEncode(request->m_bucket, false) + "/" + PathEncode(request->objectKey(), true));
}

}  // namespace qcloud
