/*
 * Looks up the named provider's record maker, falling back to "aws", and makes a plain ResRequest
 * only when no "aws" entry exists.
 */
#include "src/cloud/RequestFactory.h"

#include "src/cloud/Providers.h"
#include "src/cloud/ResRequest.h"

namespace cloud {

std::shared_ptr<ResRequest> RequestFactory::create(const std::string& name) const {
  const ProviderDescriptor* provider = FindProvider(name);
  if (!provider) provider = FindProvider("aws");
  return provider ? provider->makeRequest() : std::make_shared<ResRequest>();
}

}  // namespace cloud
