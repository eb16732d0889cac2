#pragma once
// The proxy side of marshalling: a proxy of interface I stands for an
// object of another apartment. It keeps the object (one reference,
// released in the object's own apartment) and runs each call there through
// CallInApartment, the caller waiting meanwhile. A module's proxy/stub code
// derives one proxy per interface and registers its maker (see
// GlobalInterfaceTable.h).
#include <atomic>
#include <functional>

#include "platform/com/Apartment.h"
#include "platform/com/Interfaces.h"

namespace com {

template <class I, const IID& Iid>
class Proxy : public I {
 public:
  // Takes over one reference on target, an I living in owner.
  Proxy(IUnknown* target, ApartmentRef owner) : m_target(static_cast<I*>(target)), m_owner(std::move(owner)) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == Iid) {
      *object = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Proxy() {
    I* target = m_target;
    if (IsCurrent(m_owner))
      target->Release();
    else
      PostToApartment(m_owner, [target] { target->Release(); });
  }

  // Runs call on the object in its apartment.
  HRESULT call(const std::function<HRESULT(I*)>& work) {
    I* target = m_target;
    return CallInApartment(m_owner, [target, &work] { return work(target); });
  }

 private:
  I* const m_target;
  const ApartmentRef m_owner;
  std::atomic<ULONG> m_refs{1};
};

}  // namespace com
