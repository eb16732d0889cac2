#pragma once
// The request paths of the BOS uploads: "/" + the object key (folder
// included), each segment encoded as the BCE SDK encodes it ("/" kept), the
// upload id likewise as a query value. The signers put the same path into
// the canonical request.
#include <memory>
#include <string>

#include "src/cloud/Multipart.h"

namespace baidu {

class BaiduUri : public cloud::CloudUri {
 public:
  std::wstring objectPath(const std::shared_ptr<cloud::ResRequest>& request) override;
  std::wstring initiatePath(const std::shared_ptr<cloud::ResRequest>& request) override;
  std::wstring completePath(const std::shared_ptr<cloud::ResRequest>& request,
                            const cloud::CloudResult& result) override;
  virtual std::wstring partPath(int partNumber, const std::shared_ptr<cloud::ResRequest>& request,
                                const cloud::CloudResult& result);
};

}  // namespace baidu
