/*
 * Supports tests that load the control library as an in-process COM server. ControlLibrary loads
 * the library once and resolves its five DLL exports, and create makes an object through the class
 * factory. PageFunction plays the page's callback, recording each InvokeEx call under a mutex and
 * optionally running an action. The free helpers call a control's methods and properties by name
 * through IDispatch. PumpUntil forwards to the apartment's message pump so tests can wait for
 * calls to arrive.
 */
#include "tests/Controls/activex/ControlHarness.h"

#include <dlfcn.h>
#include <json/value.h>

#include <stdexcept>

#include "platform/com/Apartment.h"
#include "tests/support/JsonValues.h"

// A function-local static loads the library on first use; if the constructor throws, the exception
// reaches the caller and the next call tries again.
ControlLibrary& ControlLibrary::instance() {
  static ControlLibrary library;
  return library;
}

namespace {

template <class F>
void Resolve(void* handle, const char* name, F& fn) {
  // Fills fn in place and throws naming the export if it is absent, so a library lacking any of
  // the five exports fails at construction.
  fn = reinterpret_cast<F>(dlsym(handle, name));
  if (!fn) throw std::runtime_error(std::string("missing export ") + name);
}

}  // namespace

ControlLibrary::ControlLibrary() {
  // RTLD_NOW resolves all symbols at load, so an unresolved dependency fails here with dlerror's
  // text; RTLD_LOCAL keeps the library's symbols out of later global lookups.
  void* handle = dlopen(SKYHAUL_CONTROL_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw std::runtime_error(std::string("cannot load the control library: ") + dlerror());
  Resolve(handle, "DllCanUnloadNow", DllCanUnloadNow);
  Resolve(handle, "DllGetClassObject", DllGetClassObject);
  Resolve(handle, "DllRegisterServer", DllRegisterServer);
  Resolve(handle, "DllUnregisterServer", DllUnregisterServer);
  Resolve(handle, "DllInstall", DllInstall);
}

void* ControlLibrary::create(const CLSID& clsid, REFIID iid, HRESULT* result) {
  IClassFactory* factory = nullptr;
  // The factory is released as soon as the instance is made, and the object's reference belongs to
  // the caller. On failure the HRESULT goes to result when given, and null is returned.
  HRESULT hr = DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  void* object = nullptr;
  if (SUCCEEDED(hr)) {
    hr = factory->CreateInstance(nullptr, iid, &object);
    factory->Release();
  }
  if (result) *result = hr;
  return SUCCEEDED(hr) ? object : nullptr;
}

// Reports no type information. Of the dispatch methods below, only InvokeEx does anything, and the
// rest answer E_NOTIMPL.
HRESULT PageFunction::GetTypeInfoCount(UINT* count) {
  *count = 0;
  return S_OK;
}
HRESULT PageFunction::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT PageFunction::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT PageFunction::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}
HRESULT PageFunction::GetDispID(BSTR, DWORD, DISPID*) { return E_NOTIMPL; }
HRESULT PageFunction::DeleteMemberByName(BSTR, DWORD) { return E_NOTIMPL; }
HRESULT PageFunction::DeleteMemberByDispID(DISPID) { return E_NOTIMPL; }
HRESULT PageFunction::GetMemberProperties(DISPID, DWORD, DWORD*) { return E_NOTIMPL; }
HRESULT PageFunction::GetMemberName(DISPID, BSTR*) { return E_NOTIMPL; }
HRESULT PageFunction::GetNextDispID(DWORD, DISPID, DISPID*) { return E_NOTIMPL; }
HRESULT PageFunction::GetNameSpaceParent(IUnknown**) { return E_NOTIMPL; }

// Only a single BSTR argument becomes text, and any other argument shape records an empty string.
// The thread id shows which thread the control called back on. The action is copied under the lock
// and run after the lock is released, so an action that calls calls(), texts() or onCall does not
// block on the non-recursive mutex.
HRESULT PageFunction::InvokeEx(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                               IServiceProvider*) {
  std::string text;
  if (params && params->cArgs == 1 && params->rgvarg[0].vt == VT_BSTR) text = com::Utf8FromBstr(params->rgvarg[0].bstrVal);
  std::function<void(const std::string&)> action;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    lastId = id;
    lastLocale = lcid;
    lastFlags = flags;
    m_calls.push_back({text, std::this_thread::get_id()});
    action = m_action;
  }
  if (action) action(text);
  // Every call reports success, whatever the action did.
  return S_OK;
}

// Returns a copy, so callers can iterate while the control keeps calling in.
std::vector<PageFunction::Call> PageFunction::calls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

std::vector<std::string> PageFunction::texts() const {
  std::vector<std::string> out;
  for (const Call& c : calls()) out.push_back(c.text);
  return out;
}

size_t PageFunction::count(const std::string& name) const {
  size_t n = 0;
  // Each recorded text is parsed as JSON and counted when its "name" equals name; the comparison
  // adds 0 or 1.
  for (const std::string& text : texts()) n += Parse(text)["name"].asString() == name;
  return n;
}

void PageFunction::onCall(std::function<void(const std::string&)> action) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_action = std::move(action);
}

DISPID IdOf(IDispatch* object, const char16_t* name, HRESULT* result) {
  std::u16string text(name);
  // GetIDsOfNames takes a writable name array, so the name is copied into a local string whose
  // buffer lives through the call.
  LPOLESTR names[] = {text.data()};
  // The id is returned as the lookup left it, starting from DISPID_UNKNOWN; the HRESULT goes to
  // result when one is given.
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (result) *result = hr;
  return id;
}

HRESULT CallMethod(IDispatch* object, const char16_t* name, const std::string& text) {
  HRESULT hr;
  const DISPID id = IdOf(object, name, &hr);
  if (FAILED(hr)) return hr;
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = com::BstrFromUtf8(text);
  // The fields are arguments, named ids, count and named count: one positional argument and none
  // named.
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  VariantClear(&result);
  // Clearing arg frees the BSTR made from text, and clearing result frees whatever the method
  // returned.
  VariantClear(&arg);
  return hr;
}

HRESULT PutCallback(IDispatch* object, IDispatch* function) {
  HRESULT hr;
  const DISPID id = IdOf(object, u"recvMessage", &hr);
  if (FAILED(hr)) return hr;
  VARIANT arg;
  VariantInit(&arg);
  if (function) {
    arg.vt = VT_DISPATCH;
    arg.pdispVal = function;
  } else {
    arg.vt = VT_NULL;
  }
  // A property put must name its single argument DISPID_PROPERTYPUT; a null function sends
  // VT_NULL, which clears the callback.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params = {&arg, &named, 1, 1};
  // arg is not cleared because it borrows function without adding a reference, and VariantClear
  // would release the caller's reference.
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

HRESULT GetVersion(IDispatch* object, BSTR* version) {
  HRESULT hr;
  const DISPID id = IdOf(object, u"Version", &hr);
  if (FAILED(hr)) return hr;
  DISPPARAMS params = {nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &params, &result, nullptr, nullptr);
  *version = result.vt == VT_BSTR ? result.bstrVal : nullptr;
  return hr;
}

bool PumpUntil(const std::function<bool()>& done, int milliseconds) {
  // Converts the count to milliseconds and returns whatever the apartment's pump returns.
  return com::PumpUntil(done, std::chrono::milliseconds(milliseconds));
}
