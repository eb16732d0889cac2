/*
 * Implements a fake browser for plugin tests. One Browser is published through g_current, and the
 * function table it fills in (m_table) sends every browser call the plugin makes back into that
 * Browser. The Browser counts references on NPObjects and tracks how many are alive in
 * m_liveObjects. It hands out interned identifiers and records the texts passed to page functions.
 * Async calls are queued under m_callLock and run later on the test thread, with a count kept of
 * those queued for instances that are not live. OpenPluginLibrary loads a plugin and resolves its
 * five exports. A Browser must exist before any table function runs, since each of them goes
 * through Browser::current().
 */
#include "tests/FirefoxPlugin/BrowserHarness.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Set by the Browser constructor and cleared by its destructor; current() dereferences it without
// a check.
Browser* g_current = nullptr;

// The harness's own objects: the window, the document and page functions.
struct HarnessObject : NPObject {
  // Set only for objects made by pageFunction; it stays null for the window and document, so
  // invokeDefault returns false for them.
  PageFunction* function = nullptr;
};

NPObject* AllocateHarnessObject(NPP, NPClass*) { return new HarnessObject(); }
void DeallocateHarnessObject(NPObject* object) { delete static_cast<HarnessObject*>(object); }

// Only allocate and deallocate are given. Property access and default calls on these objects reach
// the harness through the table's GetProperty and InvokeDefault, not through class hooks.
NPClass g_harnessClass = {.structVersion = NP_CLASS_STRUCT_VERSION,
                          .allocate = AllocateHarnessObject,
                          .deallocate = DeallocateHarnessObject,
                          .invalidate = nullptr,
                          .hasMethod = nullptr,
                          .invoke = nullptr,
                          .invokeDefault = nullptr,
                          .hasProperty = nullptr,
                          .getProperty = nullptr,
                          .setProperty = nullptr,
                          .removeProperty = nullptr,
                          .enumerate = nullptr,
                          .construct = nullptr};

void* MemAlloc(uint32_t size) { return std::malloc(size); }
void MemFree(void* ptr) { std::free(ptr); }

// Only the window object is served, and the plugin receives it already retained.
NPError GetValue(NPP, NPNVariable variable, void* value) {
  if (variable != NPNVWindowNPObject) return NPERR_GENERIC_ERROR;
  NPObject* window = Browser::current().windowObject();
  Browser::current().retain(window);
  *static_cast<NPObject**>(value) = window;
  return NPERR_NO_ERROR;
}

NPIdentifier GetStringIdentifier(const NPUTF8* name) { return Browser::current().identifier(name); }

// A plugin class without allocate gets a bare NPObject. Either way the object starts with one
// reference and counts in m_liveObjects until release drops it to zero.
NPObject* CreateObject(NPP npp, NPClass* objectClass) {
  NPObject* object = objectClass->allocate ? objectClass->allocate(npp, objectClass) : new NPObject();
  if (!object) return nullptr;
  object->_class = objectClass;
  object->referenceCount = 1;
  ++Browser::current().m_liveObjects;
  return object;
}

NPObject* RetainObject(NPObject* object) {
  Browser::current().retain(object);
  return object;
}

void ReleaseObject(NPObject* object) { Browser::current().release(object); }

bool InvokeDefault(NPP, NPObject* object, const NPVariant* args, uint32_t argCount, NPVariant* result) {
  return Browser::current().invokeDefault(object, args, argCount, result);
}

// Only window.document resolves. The document is retained into result, so the caller owes a
// release, for example through ReleaseVariantValue.
bool GetProperty(NPP, NPObject* object, NPIdentifier name, NPVariant* result) {
  Browser& b = Browser::current();
  if (object != b.windowObject() || name != b.identifier("document")) return false;
  b.retain(b.documentObject());
  result->type = NPVariantType_Object;
  result->value.objectValue = b.documentObject();
  return true;
}

// String characters are freed with free, which matches MemAlloc's malloc. The variant is left
// Void, so releasing it again does nothing.
void ReleaseVariantValue(NPVariant* variant) {
  if (variant->type == NPVariantType_String) {
    std::free(const_cast<NPUTF8*>(variant->value.stringValue.UTF8Characters));
  } else if (variant->type == NPVariantType_Object) {
    Browser::current().release(variant->value.objectValue);
  }
  variant->type = NPVariantType_Void;
}

// This can be called from any thread; the call is only queued here and runs later in runQueued.
void PluginThreadAsyncCall(NPP instance, void (*fn)(void*), void* data) {
  Browser::current().queueCall({instance, fn, data});
}

// ASSERT_NE returns only from Export. On a missing symbol, OpenPluginLibrary goes on to the next
// export with this target left null.
template <class F>
void Export(void* handle, const char* name, F& target) {
  target = reinterpret_cast<F>(dlsym(handle, name));
  ASSERT_NE(nullptr, reinterpret_cast<void*>(target)) << name << " not exported";
}

}  // namespace

// *handle receives the dlopen result even when it is null. On failure, e is returned with its
// defaults.
PluginExports OpenPluginLibrary(const std::string& path, void** handle) {
  PluginExports e;
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle) *handle = h;
  if (!h) {
    ADD_FAILURE() << dlerror();
    return e;
  }
  Export(h, "NP_Initialize", e.initialize);
  Export(h, "NP_Shutdown", e.shutdown);
  Export(h, "NP_GetEntryPoints", e.getEntryPoints);
  Export(h, "NP_GetMIMEDescription", e.getMimeDescription);
  Export(h, "NP_GetValue", e.getValue);
  return e;
}

// The variant borrows text's bytes without copying them, so text must outlive it.
NPVariant StringVariant(const std::string& text) {
  NPVariant v;
  v.type = NPVariantType_String;
  v.value.stringValue.UTF8Characters = text.data();
  v.value.stringValue.UTF8Length = static_cast<uint32_t>(text.size());
  return v;
}

Browser::Browser() {
  g_current = this;
  m_table.size = sizeof m_table;
  // The version is encoded as major << 8 | minor, here 0 and 27.
  m_table.version = (0 << 8) | 27;
  m_table.memalloc = MemAlloc;
  m_table.memfree = MemFree;
  m_table.getvalue = GetValue;
  m_table.getstringidentifier = GetStringIdentifier;
  m_table.createobject = CreateObject;
  m_table.retainobject = RetainObject;
  m_table.releaseobject = ReleaseObject;
  m_table.invokeDefault = InvokeDefault;
  m_table.getproperty = GetProperty;
  m_table.releasevariantvalue = ReleaseVariantValue;
  m_table.pluginthreadasynccall = PluginThreadAsyncCall;
  // The window and document each hold the single reference from CreateObject, which the destructor
  // drops.
  m_window = CreateObject(nullptr, &g_harnessClass);
  m_document = CreateObject(nullptr, &g_harnessClass);
}

Browser::~Browser() {
  // Page-function objects are released first, then the document and the window.
  for (auto& f : m_functions) release(f->object);
  release(m_document);
  release(m_window);
  g_current = nullptr;
}

Browser& Browser::current() { return *g_current; }

// The NPP enters m_live only after newp succeeds. Async calls the plugin queues during newp
// therefore count as dead calls.
NPP Browser::newInstance(NPPluginFuncs& plugin) {
  NPP instance = new NPP_t{nullptr, nullptr};
  char type[] = "application/npSkyhaul2";
  if (plugin.newp(type, instance, 1, 0, nullptr, nullptr, nullptr) != NPERR_NO_ERROR) {
    delete instance;
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(m_callLock);
  m_live.insert(instance);
  return instance;
}

// The instance is erased from m_live only after the plugin's destroy returns. Calls queued during
// destroy count as live; calls queued afterwards count as dead.
NPError Browser::destroy(NPPluginFuncs& plugin, NPP instance) {
  const NPError result = plugin.destroy(instance, nullptr);
  {
    std::lock_guard<std::mutex> guard(m_callLock);
    m_live.erase(instance);
  }
  delete instance;
  return result;
}

bool Browser::isLive(NPP instance) {
  std::lock_guard<std::mutex> guard(m_callLock);
  return m_live.count(instance) != 0;
}

int Browser::callsForDeadInstances() {
  std::lock_guard<std::mutex> guard(m_callLock);
  return m_deadCalls;
}

NPObject* Browser::scriptable(NPPluginFuncs& plugin, NPP instance) {
  NPObject* object = nullptr;
  if (plugin.getvalue(instance, NPPVpluginScriptableNPObject, &object) != NPERR_NO_ERROR) return nullptr;
  return object;
}

bool Browser::setRecvMessage(NPObject* object, const NPVariant& value) {
  return object->_class->setProperty(object, identifier("recvMessage"), &value);
}

bool Browser::setRecvMessage(NPObject* object, PageFunction& function) {
  NPVariant v;
  v.type = NPVariantType_Object;
  v.value.objectValue = function.object;
  return setRecvMessage(object, v);
}

bool Browser::postMessage(NPObject* object, const std::string& text) {
  const NPVariant arg = StringVariant(text);
  return postMessage(object, &arg, 1);
}

bool Browser::postMessage(NPObject* object, const NPVariant* args, uint32_t argCount) {
  NPVariant result;
  result.type = NPVariantType_Void;
  const bool ok = object->_class->invoke(object, identifier("postMessage"), args, argCount, &result);
  ReleaseVariantValue(&result);
  return ok;
}

PageFunction& Browser::pageFunction() {
  m_functions.push_back(std::make_unique<PageFunction>());
  PageFunction& f = *m_functions.back();
  f.object = CreateObject(nullptr, &g_harnessClass);
  static_cast<HarnessObject*>(f.object)->function = &f;
  return f;
}

// An identifier is the address of an interned heap string. The linear search makes the same name
// always yield the same pointer, and that pointer stays valid as long as the Browser lives.
NPIdentifier Browser::identifier(const std::string& name) {
  for (const auto& id : m_identifiers) {
    if (*id == name) return id.get();
  }
  m_identifiers.push_back(std::make_unique<std::string>(name));
  return m_identifiers.back().get();
}

void Browser::retain(NPObject* object) {
  if (object) ++object->referenceCount;
}

// On a zero count, ASSERT_GT returns from release and leaves the object untouched.
void Browser::release(NPObject* object) {
  if (!object) return;
  ASSERT_GT(object->referenceCount, 0u) << "released more often than retained";
  if (--object->referenceCount > 0) return;
  if (object->_class && object->_class->deallocate) {
    object->_class->deallocate(object);
  } else {
    delete object;
  }
  --m_liveObjects;
}

// A page function expects one string argument. Its text is copied, appended to texts, and then
// passed to onCall if one is set.
bool Browser::invokeDefault(NPObject* object, const NPVariant* args, uint32_t argCount, NPVariant* result) {
  if (!object || object->_class != &g_harnessClass) return false;
  PageFunction* f = static_cast<HarnessObject*>(object)->function;
  if (!f) return false;
  EXPECT_EQ(1u, argCount);
  EXPECT_EQ(NPVariantType_String, args[0].type);
  const std::string text(args[0].value.stringValue.UTF8Characters, args[0].value.stringValue.UTF8Length);
  f->texts.push_back(text);
  result->type = NPVariantType_Void;
  if (f->onCall) f->onCall(text);
  return true;
}

// Calls for dead instances are counted but still queued, so runQueued runs them as well.
void Browser::queueCall(const AsyncCall& call) {
  std::lock_guard<std::mutex> guard(m_callLock);
  if (!m_live.count(call.instance)) ++m_deadCalls;
  m_calls.push_back(call);
}

size_t Browser::queuedCalls() {
  std::lock_guard<std::mutex> guard(m_callLock);
  return m_calls.size();
}

// The queue is swapped out under the lock and the calls run without it. A call that queues another
// therefore leaves it for the next round.
size_t Browser::runQueued(bool newestFirst) {
  std::vector<AsyncCall> calls;
  {
    std::lock_guard<std::mutex> guard(m_callLock);
    calls.swap(m_calls);
  }
  if (newestFirst) std::reverse(calls.begin(), calls.end());
  for (const AsyncCall& c : calls) c.fn(c.data);
  return calls.size();
}

// Each round runs only what was queued at its start. The loop stops after a round that runs
// nothing, or after maxRounds; with 10, a call that always requeues itself runs ten times.
void Browser::runUntilIdle(int maxRounds) {
  for (int i = 0; i < maxRounds && runQueued() > 0; ++i) {
  }
}
