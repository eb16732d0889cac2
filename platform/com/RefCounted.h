#pragma once
// IUnknown for a small object that implements one interface I (and the
// interfaces it derives from, named in Iids): QueryInterface answers
// IUnknown and Iids with the object itself; the count is atomic, and the
// last Release deletes the object through its virtual destructor.
#include <atomic>

#include "platform/com/Interfaces.h"

namespace com {

template <class I, const IID&... Iids>
class RefCounted : public I {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || ((riid == Iids) || ...)) {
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
  // The count now (for tests and checks; it may change at once).
  ULONG refs() const { return m_refs; }

 protected:
  virtual ~RefCounted() = default;

 private:
  std::atomic<ULONG> m_refs{1};
};

}  // namespace com
