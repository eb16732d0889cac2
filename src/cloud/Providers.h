#pragma once
// The list of every storage provider's descriptor, read by the provider
// table, the request factory and the configuration reader.
#include <string>
#include <vector>

#include "src/cloud/ProviderDescriptor.h"

namespace cloud {

// In the order they are listed; never empty.
const std::vector<const ProviderDescriptor*>& Providers();
// The descriptor of that name (exact bytes); null when there is none.
const ProviderDescriptor* FindProvider(const std::string& name);

}  // namespace cloud
