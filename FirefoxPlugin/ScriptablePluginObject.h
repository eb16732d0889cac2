#pragma once
// The object the page scripts: "recvMessage" (write only) takes the page's
// callback, "postMessage" runs one JSON command. The browser holds the
// embedded NPObject; the class hooks find the enclosing object from it and
// call its virtual operations. Each object reaches its own instance through
// the NPP it was made for, and is cut loose when that instance goes (the
// page may keep the object longer). Browser's main thread only.
#include <cstdint>

#include "FirefoxPlugin/NpapiTypes.h"

class CPlugin;

// Nothing scriptable but the instance's properties.
class ScriptablePluginObjectBase : public NPObject {
 public:
  explicit ScriptablePluginObjectBase(NPP npp);
  virtual ~ScriptablePluginObjectBase();
  ScriptablePluginObjectBase(const ScriptablePluginObjectBase&) = delete;
  ScriptablePluginObjectBase& operator=(const ScriptablePluginObjectBase&) = delete;

  virtual void Invalidate();
  virtual bool HasMethod(NPIdentifier name);
  virtual bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result);
  virtual bool InvokeDefault(const NPVariant* args, uint32_t argCount, NPVariant* result);
  virtual bool HasProperty(NPIdentifier name);
  virtual bool GetProperty(NPIdentifier name, NPVariant* result);
  virtual bool SetProperty(NPIdentifier name, const NPVariant* value);
  virtual bool RemoveProperty(NPIdentifier name);
  virtual bool Enumerate(NPIdentifier** names, uint32_t* count);
  virtual bool Construct(const NPVariant* args, uint32_t argCount, NPVariant* result);

  // Called by the instance as it is destroyed; from then on the object
  // answers as if it had no members.
  void detach() { m_npp = nullptr; }

 protected:
  // The instance's plug-in; null once detached.
  CPlugin* plugin() const;

 private:
  NPP m_npp;
};

class ScriptablePluginObject : public ScriptablePluginObjectBase {
 public:
  using ScriptablePluginObjectBase::ScriptablePluginObjectBase;

  bool HasMethod(NPIdentifier name) override;
  bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result) override;
  // Writes one line on standard output and answers a fixed text.
  bool InvokeDefault(const NPVariant* args, uint32_t argCount, NPVariant* result) override;
  bool HasProperty(NPIdentifier name) override;

  // The class the browser makes these objects with (NPN_CreateObject).
  static NPClass* Class();
};
