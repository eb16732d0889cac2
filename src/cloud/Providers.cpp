/*
 * Builds the provider list from one X-macro: each listed namespace gets a declaration of its
 * Provider(), and the address of that descriptor joins one list in the listed order.
 */
#include "src/cloud/Providers.h"

// Every provider, one line each: its folder's namespace. Each folder
// defines <namespace>::Provider() in its <Name>Provider.cpp.
#define SKYHAUL_PROVIDERS(X) \
  X(aws)                     \
  X(upyun)                   \
  X(qiniu)                   \
  X(aliyun)                  \
  X(qcloud)                  \
  X(baidu)

#define SKYHAUL_DECLARE_PROVIDER(ns) \
  namespace ns {                     \
  const cloud::ProviderDescriptor& Provider(); \
  }
SKYHAUL_PROVIDERS(SKYHAUL_DECLARE_PROVIDER)

namespace cloud {

const std::vector<const ProviderDescriptor*>& Providers() {
#define SKYHAUL_LIST_PROVIDER(ns) &ns::Provider(),
  // Built on the first call only, and C++ initializes a function-local static once even when
  // threads call it together.
  static const std::vector<const ProviderDescriptor*> list = {SKYHAUL_PROVIDERS(SKYHAUL_LIST_PROVIDER)};
  return list;
}

const ProviderDescriptor* FindProvider(const std::string& name) {
  for (const ProviderDescriptor* p : Providers())
    if (p->name == name) return p;
  return nullptr;
}

}  // namespace cloud
