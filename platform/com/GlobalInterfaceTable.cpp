/*
 * Implements the process's single Global Interface Table. Registering stores, under a new cookie,
 * the object with one reference, its interface id and the registering thread's apartment. Fetching
 * in that apartment queries the object directly; fetching elsewhere gives a fresh reference to the
 * proxy maker registered for that interface id. Objects are released in their owner's apartment,
 * posted there when the releasing thread is elsewhere. Proxy makers live in a separate map with
 * its own lock.
 */
#include "platform/com/GlobalInterfaceTable.h"

#include <atomic>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace com {
namespace {

struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const {
    // GUID has only equality, so a map key needs this order: Data1, Data2, Data3, then the eight
    // Data4 bytes.
    return std::tie(a.Data1, a.Data2, a.Data3) < std::tie(b.Data1, b.Data2, b.Data3) ||
           (std::tie(a.Data1, a.Data2, a.Data3) == std::tie(b.Data1, b.Data2, b.Data3) &&
            std::lexicographical_compare(a.Data4, a.Data4 + 8, b.Data4, b.Data4 + 8));
  }
};

// Never destroyed: a library's unloading may still withdraw its makers
// while the process exits.
std::mutex& MakersLock() {
  static std::mutex* const m = new std::mutex();
  return *m;
}

std::map<IID, ProxyMaker, GuidLess>& Makers() {
  static auto* const makers = new std::map<IID, ProxyMaker, GuidLess>();
  return *makers;
}

// Releases an object in its own apartment (at once when that is this one).
void ReleaseIn(const ApartmentRef& owner, IUnknown* object) {
  if (IsCurrent(owner)) {
    object->Release();
  } else {
    PostToApartment(owner, [object] { object->Release(); });
  }
}

class GlobalTable final : public IGlobalInterfaceTable {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IGlobalInterfaceTable) {
      *object = static_cast<IGlobalInterfaceTable*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The table lives as long as the process.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID riid, DWORD* cookie) override {
    if (!object || !cookie) return E_INVALIDARG;
    ApartmentRef owner = CurrentApartment();
    if (!owner) return CO_E_NOTINITIALIZED;
    // This is the table's own reference, given back by RevokeInterfaceFromGlobal.
    object->AddRef();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cookies start at 1 and rise, so 0 is never handed out.
    const DWORD id = m_next++;
    m_entries[id] = {object, riid, std::move(owner)};
    *cookie = id;
    return S_OK;
  }

  HRESULT RevokeInterfaceFromGlobal(DWORD cookie) override {
    Entry entry;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      const auto it = m_entries.find(cookie);
      if (it == m_entries.end()) return E_INVALIDARG;
      entry = std::move(it->second);
      m_entries.erase(it);
    }
    // The release happens outside the table's lock, since a Release may run arbitrary code.
    ReleaseIn(entry.owner, entry.object);
    return S_OK;
  }

  HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** object) override {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    ApartmentRef here = CurrentApartment();
    if (!here) return CO_E_NOTINITIALIZED;
    IUnknown* target;
    ApartmentRef owner;
    IID registered;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      const auto it = m_entries.find(cookie);
      if (it == m_entries.end()) return E_INVALIDARG;
      target = it->second.object;
      owner = it->second.owner;
      registered = it->second.iid;
      // The proxy (or the caller) gets its own reference; the entry may be
      // revoked meanwhile. AddRef is the one call that any thread may make.
      target->AddRef();
    }
    // In the same apartment, QueryInterface adds the caller's reference, so the one taken above is
    // dropped whatever the result.
    if (owner == here) {
      const HRESULT hr = target->QueryInterface(riid, object);
      target->Release();
      return hr;
    }
    ProxyMaker maker;
    if (riid == registered) {  // a proxy speaks the registered interface only
      std::lock_guard<std::mutex> lock(MakersLock());
      const auto it = Makers().find(riid);
      // The maker is copied out, so it runs without MakersLock held and survives a concurrent
      // RevokeProxyMaker.
      if (it != Makers().end()) maker = it->second;
    }
    if (!maker) {
      ReleaseIn(owner, target);
      // The reference taken above goes back through the owner's apartment. Asking for an interface
      // other than the registered one gives E_NOINTERFACE; asking for the registered one with no
      // maker gives REGDB_E_IIDNOTREG.
      return riid == registered ? REGDB_E_IIDNOTREG : E_NOINTERFACE;
    }
    // The maker now owns target's reference, also when it fails.
    const HRESULT hr = maker(target, owner, object);
    return hr;
  }

 private:
  struct Entry {
    IUnknown* object = nullptr;
    IID iid{};
    ApartmentRef owner;
  };
  std::mutex m_mutex;
  std::map<DWORD, Entry> m_entries;
  DWORD m_next = 1;
};

GlobalTable& Table() {
  static GlobalTable* const table = new GlobalTable();  // outlives every module
  return *table;
}

}  // namespace

void RegisterProxyMaker(REFIID iid, ProxyMaker maker) {
  std::lock_guard<std::mutex> lock(MakersLock());
  // This replaces any maker already registered for iid.
  Makers()[iid] = std::move(maker);
}

void RevokeProxyMaker(REFIID iid) {
  std::lock_guard<std::mutex> lock(MakersLock());
  Makers().erase(iid);
}

}  // namespace com

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid != CLSID_StdGlobalInterfaceTable) return REGDB_E_CLASSNOTREG;
  // An outer object means aggregation, which the table refuses.
  if (outer) return CLASS_E_NOAGGREGATION;
  return com::Table().QueryInterface(riid, object);
}
