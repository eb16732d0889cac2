#pragma once
// The object shapes of the control framework. A class T implements its
// interfaces and provides
//   void* FindInterface(REFIID riid)  its interface pointer for riid (no
//                                     reference added), or null;
//   static void LockModule(), UnlockModule()  one count per live object;
//   HRESULT FinalConstruct()          run after construction (optional),
//                                     once the interface asked for is known
//                                     to be there.
// ComObject<T> adds the reference count and QueryInterface, made by itself
// or aggregated inside an outer object (whose IUnknown it then delegates
// to). Counts are atomic: AddRef and Release may come from any thread.
#include <atomic>
#include <new>

#include "platform/com/Interfaces.h"

class ComObjectRoot {
 public:
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}
};

template <class T>
class ComObject final : public T {
 public:
  // Creates the object; with an outer object only IUnknown may be asked
  // for (CLASS_E_NOAGGREGATION otherwise), and the inner IUnknown is given.
  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    ComObject* p = new (std::nothrow) ComObject(outer);
    if (!p) return E_OUTOFMEMORY;
    // Asked before FinalConstruct: a creation that cannot succeed must not
    // leave its work behind (an event sink bound, a table entry made).
    if (!outer && riid != IID_IUnknown && !p->FindInterface(riid)) {
      delete p;
      return E_NOINTERFACE;
    }
    p->m_refs = 1;  // held through FinalConstruct
    const HRESULT hr = p->FinalConstruct();
    if (FAILED(hr)) {
      p->m_refs = 0;
      delete p;
      return hr;
    }
    const HRESULT got = p->m_inner.QueryInterface(riid, object);
    p->m_inner.Release();
    return got;
  }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    return m_outer ? m_outer->QueryInterface(riid, object) : m_inner.QueryInterface(riid, object);
  }
  ULONG AddRef() override { return m_outer ? m_outer->AddRef() : m_inner.AddRef(); }
  ULONG Release() override { return m_outer ? m_outer->Release() : m_inner.Release(); }

 private:
  explicit ComObject(IUnknown* outer) : m_outer(outer) {
    m_inner.m_self = this;
    T::LockModule();
  }
  ~ComObject() { T::UnlockModule(); }

  // The object's own IUnknown: the one an outer object holds.
  struct Inner final : IUnknown {
    ComObject* m_self = nullptr;
    HRESULT QueryInterface(REFIID riid, void** object) override {
      if (!object) return E_POINTER;
      if (riid == IID_IUnknown) {
        *object = m_self->m_outer ? static_cast<IUnknown*>(this) : m_self->FindInterface(riid);
        if (!*object) *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
      }
      *object = m_self->FindInterface(riid);
      if (!*object) return E_NOINTERFACE;
      m_self->AddRef();  // through the outer object when aggregated
      return S_OK;
    }
    ULONG AddRef() override { return ++m_self->m_refs; }
    ULONG Release() override {
      const ULONG left = --m_self->m_refs;
      if (left == 0) {
        m_self->m_refs = 1;  // guards against a release from inside FinalRelease
        m_self->FinalRelease();
        delete m_self;
      }
      return left;
    }
  };

  IUnknown* const m_outer;
  Inner m_inner;
  std::atomic<ULONG> m_refs{0};
};

// IObjectWithSite as the framework keeps it: the container's site, held
// with one reference.
template <class T>
class ObjectWithSiteImpl : public IObjectWithSite {
 public:
  HRESULT SetSite(IUnknown* site) override {
    if (site) site->AddRef();
    if (m_site) m_site->Release();
    m_site = site;
    return S_OK;
  }
  HRESULT GetSite(REFIID riid, void** site) override {
    if (!site) return E_POINTER;
    *site = nullptr;
    if (!m_site) return E_FAIL;
    return m_site->QueryInterface(riid, site);
  }

 protected:
  ~ObjectWithSiteImpl() {
    if (m_site) m_site->Release();
  }
  IUnknown* m_site = nullptr;
};

// IObjectSafety as the framework keeps it: Supported is the only set of
// options that may be turned on; an interface the object lacks gives
// E_NOINTERFACE.
template <class T, DWORD Supported>
class ObjectSafetyImpl : public IObjectSafety {
 public:
  HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override {
    if (!supported || !enabled) return E_POINTER;
    IUnknown* unknown = nullptr;
    const HRESULT hr = this->QueryInterface(riid, reinterpret_cast<void**>(&unknown));
    if (SUCCEEDED(hr)) {
      unknown->Release();
      *supported = Supported;
      *enabled = m_currentSafety;
    } else {
      *supported = 0;
      *enabled = 0;
    }
    return hr;
  }
  HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) override {
    IUnknown* unknown = nullptr;
    const HRESULT hr = this->QueryInterface(riid, reinterpret_cast<void**>(&unknown));
    if (FAILED(hr)) return hr;
    unknown->Release();
    if (mask & ~Supported) return E_FAIL;
    m_currentSafety = (m_currentSafety & ~mask) | (mask & enabled);
    return S_OK;
  }

 protected:
  DWORD m_currentSafety = 0;
};

// The class object of T as the framework makes it: it creates ComObject<T>
// and keeps the module loaded while it is held or locked.
template <class T>
class ClassFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // One static object per class: its references count as module locks.
  ULONG AddRef() override {
    T::LockModule();
    return 2;
  }
  ULONG Release() override {
    T::UnlockModule();
    return 1;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    return ComObject<T>::CreateInstance(outer, riid, object);
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      T::LockModule();
    else
      T::UnlockModule();
    return S_OK;
  }
};
