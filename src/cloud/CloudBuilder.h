#pragma once
// The provider table: turns a prepared request record into the uploader of
// its provider, the single-request one or, for a file larger than the
// provider's threshold, the multipart one. Made on the stack for one
// upload; it only chooses and constructs.
#include <memory>

namespace cloud {

class ResRequest;
class Skyhaul;
struct ProviderDescriptor;

class CloudBuilder {
 public:
  // The uploader for the request's provider name (exact bytes); empty when
  // the name has no provider or the provider has no uploaders.
  std::shared_ptr<Skyhaul> build(std::shared_ptr<ResRequest> request);

  // The uploader of one provider for the request's local file.
  std::shared_ptr<Skyhaul> build(const ProviderDescriptor& provider, const std::shared_ptr<ResRequest>& request);
};

}  // namespace cloud
