#pragma once
// One plug-in instance: the shared command layer behind the page's
// scriptable object. Commands and every NPAPI call run on the browser's
// main thread; events of any thread leave through the instance's outlet,
// which queues them and has the browser hand them to the page's
// "recvMessage" function on its main thread, one per call, oldest first.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Controls/CommandHost.h"
#include "FirefoxPlugin/NpapiTypes.h"
#include "platform/sigslot.h"

class EventOutlet;
class ScriptablePluginObjectBase;

class CPlugin : public sigslot::has_slots<sigslot::multi_threaded_local>, public CommandHost {
 public:
  // Binds this instance as the engine's event sink, replacing an earlier
  // instance's.
  explicit CPlugin(NPP instance);
  // Unbinds the event sink when it still names this instance; events
  // raised for it later are dropped.
  ~CPlugin() override;

  // The host's send operation: queues the event's text for the page. Any
  // thread.
  void send(const Json::Value& event) override { postJson(event); }
  void postJson(const Json::Value& event);

  // Keeps the first window that has a native handle.
  void setWindow(NPWindow* window);
  // Called by NPP_Destroy.
  void clearWindow() { m_windowInitialized = false; }
  NPWindow* window() const { return m_window; }

  // The instance's scriptable object, made on the first call, with one
  // reference added for the caller; null when it cannot be made.
  NPObject* getScriptableObject();

  // The scriptable object's members.
  bool hasMethod(NPIdentifier name) const { return m_methods.count(name) != 0; }
  bool invokeMethod(NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result);
  bool hasProperty(NPIdentifier name) const { return m_properties.count(name) != 0; }
  bool setProperty(NPIdentifier name, const NPVariant& value);

  // What the browser calls on its main thread, once per queued text:
  // hands the oldest text of the instance named by userData to the page.
  // Does nothing for an instance that is gone.
  static void deliverQueued(void* userData);

 protected:
  void loadCloudConfig(const Json::Value& cloud) override;

 private:
  using Setter = std::function<void(const NPVariant& value)>;
  using Method = std::function<void(const NPVariant* args, uint32_t argCount, NPVariant* result)>;

  void registerMembers();
  // "recvMessage": keeps an object (the page's function); any other value
  // is ignored.
  void setRecvMessage(const NPVariant& value);
  // "postMessage": runs the command of a string argument; any other
  // argument is ignored.
  void postMessage(const NPVariant* args, uint32_t argCount, NPVariant* result);
  // Calls the page's function with one text. Touches nothing of this
  // object once the page has been called: the page may destroy the
  // instance from inside its function.
  void invokeRecvMessage(const std::string& text);

  NPP m_instance;
  NPWindow* m_window = nullptr;
  bool m_windowInitialized = false;
  NPObject* m_scriptableObject = nullptr;  // owned: one reference
  NPObject* m_windowObject = nullptr;      // owned: one reference
  NPObject* m_document = nullptr;          // owned: one reference
  NPObject* m_recvMessage = nullptr;       // owned: one reference
  // Names this instance in the browser's calls of deliverQueued.
  const uint64_t m_token;
  std::shared_ptr<EventOutlet> m_outlet;
  std::map<NPIdentifier, Setter> m_properties;
  std::map<NPIdentifier, Method> m_methods;
};
