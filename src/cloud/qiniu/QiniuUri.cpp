/*
 * Only the file path reads the request, and only its object key. Sizes go in decimal:
 * makeBlockPath(4194304) gives "/mkblk/4194304".
 */
#include "src/cloud/qiniu/QiniuUri.h"

#include "foundation/Digest.h"
#include "foundation/StringUtil.h"
#include "src/cloud/ResRequest.h"

namespace qiniu {

std::wstring QiniuUri::objectPath(const std::shared_ptr<cloud::ResRequest>&) { return L"/"; }

std::wstring QiniuUri::makeBlockPath(int blockSize) { return L"/mkblk/" + std::to_wstring(blockSize); }

std::wstring QiniuUri::makeFilePath(const std::shared_ptr<cloud::ResRequest>& request, int64_t fileSize) {
  return L"/mkfile/" + std::to_wstring(fileSize) + L"/key/" + AnsiToWide(Base64UrlEncode(request->objectKey()));
}

}  // namespace qiniu
