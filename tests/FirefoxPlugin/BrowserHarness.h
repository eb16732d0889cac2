#pragma once
// Plays the browser for the plug-in: its own function table with interned
// identifiers, objects with real reference counts, page functions that
// record what they are called with, and a main loop that runs the calls
// the plug-in asks for from any thread (PluginThreadAsyncCall) when the
// test says so, in the order it chooses. One browser per process, like a
// real one; every function of it is for the test's main thread except the
// asynchronous call.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "FirefoxPlugin/NpapiTypes.h"

// The library's exports, from dlopen or linked in.
struct PluginExports {
  NPError (*initialize)(NPNetscapeFuncs*, NPPluginFuncs*) = nullptr;
  NPError (*shutdown)() = nullptr;
  NPError (*getEntryPoints)(NPPluginFuncs*) = nullptr;
  const char* (*getMimeDescription)() = nullptr;
  NPError (*getValue)(void*, NPPVariable, void*) = nullptr;
};

// Opens the library (RTLD_NOW | RTLD_LOCAL); a test failure names dlerror()
// when it or an export is missing. handle receives the dlopen handle.
PluginExports OpenPluginLibrary(const std::string& path, void** handle = nullptr);

// A page function: records every text it is called with and runs onCall.
struct PageFunction {
  NPObject* object = nullptr;  // the harness's reference
  std::vector<std::string> texts;
  std::function<void(const std::string&)> onCall;
};

class Browser {
 public:
  Browser();
  ~Browser();
  static Browser& current();

  // A table as a browser of version 0.27 fills it.
  NPNetscapeFuncs& table() { return m_table; }

  // Creates an instance through the plug-in table; null when NPP_New failed.
  NPP newInstance(NPPluginFuncs& plugin);
  // NPP_Destroy, then frees the NPP as a browser does.
  NPError destroy(NPPluginFuncs& plugin, NPP instance);
  bool isLive(NPP instance);

  // The instance's scriptable object (the browser's reference) and the
  // page's use of it.
  NPObject* scriptable(NPPluginFuncs& plugin, NPP instance);
  bool setRecvMessage(NPObject* object, const NPVariant& value);
  bool setRecvMessage(NPObject* object, PageFunction& function);
  bool postMessage(NPObject* object, const std::string& text);
  bool postMessage(NPObject* object, const NPVariant* args, uint32_t argCount);

  // A new page function; the browser keeps it until it dies.
  PageFunction& pageFunction();

  NPIdentifier identifier(const std::string& name);
  void retain(NPObject* object);
  void release(NPObject* object);
  // Objects of the harness's own class alive now.
  int liveObjects() const { return m_liveObjects; }

  // Runs the asynchronous calls queued so far: oldest first, or newest
  // first; returns how many ran. Calls queued while they run wait for the
  // next round.
  size_t runQueued(bool newestFirst = false);
  size_t queuedCalls();
  // Runs rounds until nothing is queued (at most maxRounds).
  void runUntilIdle(int maxRounds = 100000);
  // Calls the plug-in asked for with an instance that was already gone.
  int callsForDeadInstances();

  // Internals of the table's functions.
  struct AsyncCall {
    NPP instance;
    void (*fn)(void*);
    void* data;
  };
  void queueCall(const AsyncCall& call);
  bool invokeDefault(NPObject* object, const NPVariant* args, uint32_t argCount, NPVariant* result);
  NPObject* windowObject() const { return m_window; }
  NPObject* documentObject() const { return m_document; }
  int m_liveObjects = 0;

 private:
  NPNetscapeFuncs m_table{};
  NPObject* m_window = nullptr;
  NPObject* m_document = nullptr;
  std::vector<std::unique_ptr<PageFunction>> m_functions;
  std::vector<std::unique_ptr<std::string>> m_identifiers;

  std::mutex m_callLock;  // m_live, m_calls, m_deadCalls: engine threads ask for calls
  std::set<NPP> m_live;
  std::vector<AsyncCall> m_calls;
  int m_deadCalls = 0;
};

// A string argument that points into text, which must outlive it.
NPVariant StringVariant(const std::string& text);
NPVariant StringVariant(std::string&&) = delete;
