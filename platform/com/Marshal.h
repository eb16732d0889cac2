#pragma once
// The proxy side of marshalling: a proxy of interface I stands for an
// object of another apartment. It keeps the object (one reference,
// released in the object's own apartment) and runs each call there through
// CallInApartment, the caller waiting meanwhile. A module's proxy/stub code
// derives one proxy per interface and registers its maker (see
// GlobalInterfaceTable.h).
#include <functional>

#include "platform/com/Apartment.h"
#include "platform/com/Interfaces.h"
#include "platform/com/RefCounted.h"

namespace com {

template <class I, const IID& Iid>
class Proxy : public RefCounted<I, Iid> {
 public:
  // Takes over one reference on target, an I living in owner.
  Proxy(IUnknown* target, ApartmentRef owner) : m_target(static_cast<I*>(target)), m_owner(std::move(owner)) {}

 protected:
  ~Proxy() override {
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
};

}  // namespace com
