#pragma once
// Plays the browser around the control library: loads it as a host does,
// creates its objects through DllGetClassObject and their class factories,
// calls them by name through IDispatch, and gives them a page function that
// records what it receives and on which thread. The test's thread is the
// page's thread: it starts COM and pumps its apartment.
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Controls/TavrimoAppLib.h"
#include "platform/com/Interfaces.h"
#include "platform/com/RefCounted.h"

class ControlLibrary {
 public:
  // Loads the library (once per process; kept loaded). Throws when it does
  // not load or lacks an export.
  static ControlLibrary& instance();

  HRESULT (*DllCanUnloadNow)() = nullptr;
  HRESULT (*DllGetClassObject)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT (*DllRegisterServer)() = nullptr;
  HRESULT (*DllUnregisterServer)() = nullptr;
  HRESULT (*DllInstall)(BOOL, LPCOLESTR) = nullptr;

  // An object of clsid, as iid (one reference); null on failure, with hr.
  void* create(const CLSID& clsid, REFIID iid, HRESULT* hr = nullptr);

 private:
  ControlLibrary();
};

// A page's function: an IDispatchEx whose calls are recorded. Thread-safe.
class PageFunction final : public com::RefCounted<IDispatchEx, IID_IDispatch, IID_IDispatchEx> {
 public:
  struct Call {
    std::string text;
    std::thread::id thread;
  };

  // One reference, the creator's.
  PageFunction() = default;

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;
  HRESULT GetDispID(BSTR, DWORD, DISPID*) override;
  HRESULT InvokeEx(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   IServiceProvider*) override;
  HRESULT DeleteMemberByName(BSTR, DWORD) override;
  HRESULT DeleteMemberByDispID(DISPID) override;
  HRESULT GetMemberProperties(DISPID, DWORD, DWORD*) override;
  HRESULT GetMemberName(DISPID, BSTR*) override;
  HRESULT GetNextDispID(DWORD, DISPID, DISPID*) override;
  HRESULT GetNameSpaceParent(IUnknown**) override;

  std::vector<Call> calls() const;
  std::vector<std::string> texts() const;
  // The texts whose "name" is name, parsed.
  size_t count(const std::string& name) const;
  // Runs after each recorded call, on the calling thread.
  void onCall(std::function<void(const std::string&)> action);
  // How the last call was made: DISPID, locale and flags.
  DISPID lastId = -100;
  LCID lastLocale = 0;
  WORD lastFlags = 0;

 private:
  ~PageFunction() override = default;
  mutable std::mutex m_mutex;
  std::vector<Call> m_calls;
  std::function<void(const std::string&)> m_action;
};

// The page's calls through IDispatch: names resolved with GetIDsOfNames.
DISPID IdOf(IDispatch* object, const char16_t* name, HRESULT* hr = nullptr);
HRESULT CallMethod(IDispatch* object, const char16_t* name, const std::string& text);
// recvMessage = function (null: VT_NULL).
HRESULT PutCallback(IDispatch* object, IDispatch* function);
HRESULT GetVersion(IDispatch* object, BSTR* version);

// Pumps the page's apartment until done() or the time runs out.
bool PumpUntil(const std::function<bool()>& done, int milliseconds = 10000);
