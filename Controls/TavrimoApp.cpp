// The library's module, its start-up and the five exports through which a
// host registers the library and creates its objects.
#include "Controls/TavrimoAppModule.h"

#include <chrono>
#include <cwctype>

#include "Controls/DropZone.h"
#include "Controls/PageBridge.h"
#include "Controls/ProxyStub.h"
#include "Controls/RegistryScripts.h"
#include "Controls/TavrimoAppLib.h"
#include "component/Settings.h"
#include "component/TaskMgr.h"
#include "foundation/EngineThread.h"
#include "platform/TextCodec.h"
#include "platform/com/GlobalInterfaceTable.h"
#include "platform/com/ModuleFile.h"
#include "platform/http/HttpTransport.h"
#include "src/Biz/DebugTrace.h"
#include "src/Biz/Log.h"

#define SKYHAUL_EXPORT extern "C" __attribute__((visibility("default")))

SKYHAUL_EXPORT HRESULT DllCanUnloadNow();
SKYHAUL_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);
SKYHAUL_EXPORT HRESULT DllRegisterServer();
SKYHAUL_EXPORT HRESULT DllUnregisterServer();
SKYHAUL_EXPORT HRESULT DllInstall(BOOL install, LPCOLESTR commandLine);

namespace {

// How long an unload check waits for the engine's threads to end once no
// object lives (their jobs are stopped first).
constexpr auto kQuiesceLimit = std::chrono::seconds(2);

ClassFactory<CPageBridge> g_pageBridgeFactory;
ClassFactory<CDropZone> g_dropZoneFactory;

struct ObjectMapEntry {
  const CLSID* clsid;
  IClassFactory* factory;
  std::string (*script)();
};

const ObjectMapEntry kObjectMap[] = {
    {&CLSID_PageBridge, &g_pageBridgeFactory, PageBridgeScript},
    {&CLSID_DropZone, &g_dropZoneFactory, DropZoneScript},
};

bool IsUser(LPCOLESTR text) {
  static const char16_t kUser[] = u"user";
  size_t i = 0;
  for (; text[i] && i < 4; ++i)
    if (std::towlower(static_cast<wint_t>(text[i])) != static_cast<wint_t>(kUser[i])) return false;
  return i == 4 && text[4] == 0;
}

// The library's entry: the proxy/stub code first, then the objects that
// live as long as the library (the log with logging off, the task manager,
// the settings record, the debugger traces).
__attribute__((constructor)) void LibraryAttach() {
  PrxDllMain(true);
  Log::instance();
  TaskMgr::instance();
  Settings::instance();
  DebugTrace::instance();
  CTavrimoAppModule::instance();
}

__attribute__((destructor)) void LibraryDetach() { PrxDllMain(false); }

}  // namespace

CTavrimoAppModule& CTavrimoAppModule::instance() {
  static CTavrimoAppModule* const module = new CTavrimoAppModule();
  return *module;
}

HRESULT CTavrimoAppModule::GetGITPtr(IGlobalInterfaceTable** git) {
  if (!git) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_gitLock);
  if (!m_git) {
    const HRESULT hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&m_git));
    if (FAILED(hr)) return hr;
  }
  m_git->AddRef();
  *git = m_git;
  return S_OK;
}

void CTavrimoAppModule::AddCommonRGSReplacements(com::Replacements& replacements) const {
  replacements.emplace_back("MODULE", modulePath());
  replacements.emplace_back("APPID", GuidToString(APPID_TavrimoApp));
  replacements.emplace_back("OLEMISC", std::to_string(CDropZone::kMiscStatus));
}

std::string CTavrimoAppModule::modulePath() const {
  return com::ModuleFileName(reinterpret_cast<const void*>(&DllGetClassObject));
}

HRESULT CTavrimoAppModule::RegisterServer(bool doRegister) {
  // The registry holds text: a path that is not UTF-8 would be stored
  // garbled, and no host would load the library from there. Refused before
  // anything is written.
  if (doRegister && !platform::IsValidUtf8(modulePath())) return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
  com::Replacements replacements;
  AddCommonRGSReplacements(replacements);
  HRESULT hr = com::UpdateRegistryFromScript(AppIdScript(), replacements, doRegister);
  for (const ObjectMapEntry& entry : kObjectMap) {
    if (FAILED(hr)) return hr;
    hr = com::UpdateRegistryFromScript(entry.script(), replacements, doRegister);
  }
  if (FAILED(hr)) return hr;
  return RegisterTypeLibrary(modulePath(), doRegister);
}

HRESULT DllCanUnloadNow() {
  CTavrimoAppModule& module = CTavrimoAppModule::instance();
  if (module.GetLockCount() != 0) return S_FALSE;
  // No object lives, so no page hears the engine any more: its jobs stop,
  // and the threads still running are waited for. Their last events may be
  // queued to this thread, which handles them meanwhile. The proxy/stub is
  // asked once they are quiet, as their calls hold proxies.
  const bool quiet = com::PumpUntil([] { return TaskMgr::instance().quiesce(std::chrono::milliseconds(20)); },
                                    kQuiesceLimit);
  com::PumpMessages();  // releases that the ended threads queued here
  if (!quiet) return S_FALSE;
  const HRESULT hr = PrxDllCanUnloadNow();
  if (hr != S_OK) return hr;
  if (module.GetLockCount() != 0 || module.Endpoints() != 0 || EngineThread::Live() != 0) return S_FALSE;
  Brevak::Net::CloseIdleConnections();
  return S_OK;
}

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (SUCCEEDED(PrxDllGetClassObject(clsid, riid, object))) return S_OK;
  *object = nullptr;
  for (const ObjectMapEntry& entry : kObjectMap)
    if (*entry.clsid == clsid) return entry.factory->QueryInterface(riid, object);
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT DllRegisterServer() {
  const HRESULT hr = CTavrimoAppModule::instance().RegisterServer(true);
  if (FAILED(hr)) return hr;
  return PrxDllRegisterServer();
}

HRESULT DllUnregisterServer() {
  HRESULT hr = CTavrimoAppModule::instance().RegisterServer(false);
  if (FAILED(hr)) return hr;
  hr = PrxDllRegisterServer();
  if (SUCCEEDED(hr)) hr = PrxDllUnregisterServer();
  return hr;
}

HRESULT DllInstall(BOOL install, LPCOLESTR commandLine) {
  // The switch holds for this installation only, so that a later
  // registration in the same process goes where it asks to.
  const bool wasPerUser = com::PerUserRegistration();
  if (commandLine && IsUser(commandLine)) com::SetPerUserRegistration(true);
  HRESULT hr;
  if (install) {
    hr = DllRegisterServer();
    if (FAILED(hr)) DllUnregisterServer();
  } else {
    hr = DllUnregisterServer();
  }
  com::SetPerUserRegistration(wasPerUser);
  return hr;
}
