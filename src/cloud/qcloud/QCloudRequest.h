#pragma once
// The request record of a Tencent COS account: adds the application id
// ("appid").
#include <memory>
#include <string>

#include "src/cloud/ResRequest.h"

namespace qcloud {

class QCloudRequest : public cloud::ResRequest {
 public:
  void parse(const Json::Value& cloud) override;
  // other must be a QCloudRequest as well; its appid is copied too.
  void copyFrom(const std::shared_ptr<cloud::ResRequest>& other) override;

  std::string m_appid;
};

// The appid of a COS record; "" for a record of another type.
std::string AppIdOf(const cloud::ResRequest& request);

}  // namespace qcloud
