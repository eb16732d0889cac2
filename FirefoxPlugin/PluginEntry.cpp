// The library's entry points: the exports a browser looks for, and the
// plug-in's function table with one function per NPP slot. Every call
// arrives on the browser's main thread; nothing is thrown back into the
// browser.
//
// On Unix a browser finds the plug-in without a version resource: it asks
// NP_GetMIMEDescription for the MIME type, NP_GetValue for the name and
// description, and starts it with the two-argument NP_Initialize, which
// both stores the browser's table and fills the plug-in's (through
// NP_GetEntryPoints, which the other platforms call on their own).
#include <chrono>
#include <cstddef>
#include <new>

#include "FirefoxPlugin/BrowserFuncs.h"
#include "FirefoxPlugin/NpapiTypes.h"
#include "FirefoxPlugin/plugin.h"
#include "component/TaskMgr.h"
#include "platform/http/HttpTransport.h"

#define NP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char kMimeDescription[] = "application/npSkyhaul2::Skyhaul upload component";
constexpr const char kPluginName[] = "npSkyhaul2";
constexpr const char kPluginDescription[] = "Skyhaul upload component";

// How long NP_Shutdown waits for the engine's threads once it stopped
// every job; a stopped request ends within a fraction of a second.
constexpr std::chrono::seconds kQuiesceTimeout{10};

// The plug-in's table must reach at least to the last slot we write.
constexpr size_t kNeededPluginTableSize = offsetof(NPPluginFuncs, setvalue) + sizeof(void*);

CPlugin* PluginOf(NPP instance) { return static_cast<CPlugin*>(instance->pdata); }

NPError NPP_New(NPMIMEType, NPP instance, uint16_t, int16_t, char*[], char*[], NPSavedData*) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  try {
    instance->pdata = new CPlugin(instance);
  } catch (const std::bad_alloc&) {
    return NPERR_OUT_OF_MEMORY_ERROR;
  } catch (...) {
    return NPERR_GENERIC_ERROR;
  }
  return NPERR_NO_ERROR;
}

NPError NPP_Destroy(NPP instance, NPSavedData**) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  if (CPlugin* plugin = PluginOf(instance)) {
    plugin->clearWindow();
    // Cleared first: the scriptable object finds its instance through it.
    instance->pdata = nullptr;
    delete plugin;
  }
  return NPERR_NO_ERROR;
}

NPError NPP_SetWindow(NPP instance, NPWindow* window) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  CPlugin* plugin = PluginOf(instance);
  if (!window || !plugin) return NPERR_GENERIC_ERROR;
  plugin->setWindow(window);
  return NPERR_NO_ERROR;
}

NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  CPlugin* plugin = PluginOf(instance);
  if (!plugin || !value) return NPERR_GENERIC_ERROR;
  switch (variable) {
    case NPPVpluginNameString:
      *static_cast<const char**>(value) = kPluginName;
      return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
      *static_cast<const char**>(value) = kPluginDescription;
      return NPERR_NO_ERROR;
    case NPPVpluginScriptableNPObject:
      try {
        *static_cast<NPObject**>(value) = plugin->getScriptableObject();
      } catch (...) {
        *static_cast<NPObject**>(value) = nullptr;
      }
      return NPERR_NO_ERROR;
    default:
      return NPERR_GENERIC_ERROR;
  }
}

NPError NPP_SetValue(NPP instance, NPNVariable, void*) {
  return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}

NPError NPP_NewStream(NPP instance, NPMIMEType, NPStream*, NPBool, uint16_t*) {
  return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}

NPError NPP_DestroyStream(NPP instance, NPStream*, NPReason) {
  return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}

// Any amount: the data is taken and dropped.
int32_t NPP_WriteReady(NPP instance, NPStream*) { return instance ? 0x0FFFFFFF : NPERR_INVALID_INSTANCE_ERROR; }

int32_t NPP_Write(NPP instance, NPStream*, int32_t, int32_t len, void*) {
  return instance ? len : NPERR_INVALID_INSTANCE_ERROR;
}

void NPP_StreamAsFile(NPP, NPStream*, const char*) {}
void NPP_Print(NPP, NPPrint*) {}
int16_t NPP_HandleEvent(NPP, void*) { return 0; }
void NPP_URLNotify(NPP, const char*, NPReason, void*) {}

}  // namespace

NP_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* funcs) {
  if (!funcs || funcs->size < kNeededPluginTableSize) return NPERR_INVALID_FUNCTABLE_ERROR;
  funcs->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  funcs->newp = NPP_New;
  funcs->destroy = NPP_Destroy;
  funcs->setwindow = NPP_SetWindow;
  funcs->newstream = NPP_NewStream;
  funcs->destroystream = NPP_DestroyStream;
  funcs->asfile = NPP_StreamAsFile;
  funcs->writeready = NPP_WriteReady;
  funcs->write = NPP_Write;
  funcs->print = NPP_Print;
  funcs->event = NPP_HandleEvent;
  funcs->urlnotify = NPP_URLNotify;
  funcs->javaClass = nullptr;
  funcs->getvalue = NPP_GetValue;
  funcs->setvalue = NPP_SetValue;
  return NPERR_NO_ERROR;
}

NP_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs) {
  const NPError stored = npapi::StoreBrowserFuncs(browserFuncs);
  if (stored != NPERR_NO_ERROR) return stored;
  return NP_GetEntryPoints(pluginFuncs);
}

// The browser may unload the library once this returns: no thread of ours
// may be left running its code.
NP_EXPORT NPError NP_Shutdown() {
  try {
    TaskMgr::instance().quiesce(kQuiesceTimeout);
    TaskMgr::instance().setEventSink({});
    Brevak::Net::CloseIdleConnections();
  } catch (...) {
    // Nothing is thrown into the browser.
  }
  npapi::ForgetBrowserFuncs();
  return NPERR_NO_ERROR;
}

NP_EXPORT const char* NP_GetMIMEDescription() { return kMimeDescription; }

NP_EXPORT NPError NP_GetValue(void*, NPPVariable variable, void* value) {
  if (!value) return NPERR_INVALID_PARAM;
  switch (variable) {
    case NPPVpluginNameString:
      *static_cast<const char**>(value) = kPluginName;
      return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
      *static_cast<const char**>(value) = kPluginDescription;
      return NPERR_NO_ERROR;
    default:
      return NPERR_INVALID_PARAM;
  }
}
