#pragma once
// The library's module object: the count of live objects and locks that
// decides whether the library may be unloaded, the process's Global
// Interface Table (made on first use), and the registration of the
// library's classes from their registry scripts. Any thread.
#include <atomic>
#include <mutex>
#include <string>

#include "platform/com/Interfaces.h"
#include "platform/com/Registrar.h"

class CTavrimoAppModule {
 public:
  static CTavrimoAppModule& instance();

  LONG Lock() { return ++m_lockCount; }
  LONG Unlock() { return --m_lockCount; }
  LONG GetLockCount() const { return m_lockCount; }

  // The objects that stand for a control in the Global Interface Table
  // outlive it while calls of other threads still hold them; they keep the
  // library loaded apart from the lock count.
  void EndpointCreated() { ++m_endpoints; }
  void EndpointDestroyed() { --m_endpoints; }
  LONG Endpoints() const { return m_endpoints; }

  // The Global Interface Table with one more reference; made on the first
  // call. The failure of its creation is returned.
  HRESULT GetGITPtr(IGlobalInterfaceTable** git);

  // "APPID" besides "MODULE"; and, for the drop zone's script, "OLEMISC".
  void AddCommonRGSReplacements(com::Replacements& replacements) const;

  // Registers (or unregisters) the AppID script, the scripts of the object
  // map and the type library; the first failure is returned. A library
  // whose path is not UTF-8 is not registered:
  // HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION), nothing written.
  HRESULT RegisterServer(bool doRegister);

  // The library's full path (its %MODULE%).
  std::string modulePath() const;

 private:
  CTavrimoAppModule() = default;

  std::atomic<LONG> m_lockCount{0};
  std::atomic<LONG> m_endpoints{0};
  std::mutex m_gitLock;
  IGlobalInterfaceTable* m_git = nullptr;
};
