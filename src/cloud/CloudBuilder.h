#pragma once
// The provider table: turns a prepared request record into the uploader of
// its provider, the single-request one or, for a file larger than the
// provider's threshold, the multipart one. Made on the stack for one
// upload; it only chooses and constructs.
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace cloud {

class ResRequest;
class Skyhaul;

class CloudBuilder {
 public:
  using Builder = std::function<std::shared_ptr<Skyhaul>(std::shared_ptr<ResRequest>)>;

  CloudBuilder();

  // The uploader for the request's provider name (exact bytes); empty when
  // the name has no entry.
  std::shared_ptr<Skyhaul> build(std::shared_ptr<ResRequest> request);

  std::shared_ptr<Skyhaul> buildAws(std::shared_ptr<ResRequest> request);

 private:
  std::map<std::string, Builder> m_builders;
};

}  // namespace cloud
