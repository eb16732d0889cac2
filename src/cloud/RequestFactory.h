#pragma once
// Makes an empty request record of the type a provider needs, by the
// provider's name: "upyun" and "qcloud" have record types of their own;
// every other listed name ("bos" among them) gets a plain record.
#include <memory>
#include <string>

namespace cloud {

class ResRequest;

class RequestFactory {
 public:
  // Never an empty pointer: a name without an entry gets the "aws" record.
  std::shared_ptr<ResRequest> create(const std::string& name) const;
};

}  // namespace cloud
