/*
 * Builds the function table the browser calls on each scriptable object and forwards every hook to
 * the C++ object that embeds the NPObject. Each hook casts the browser's pointer back to a
 * ScriptablePluginObjectBase, calls the matching virtual member, and turns any exception into a
 * false answer. The base refuses every operation except SetProperty, which goes to the instance's
 * registered setters. ScriptablePluginObject adds method and property lookup and method calls
 * through the same instance, plus a default call that answers a fixed text. An object finds its
 * instance through the NPP's pdata, so once NPP_Destroy clears that or detach runs, every
 * forwarding member answers false.
 */
#include "FirefoxPlugin/ScriptablePluginObject.h"

#include <cstring>

#include "FirefoxPlugin/BrowserFuncs.h"
#include "FirefoxPlugin/plugin.h"
#include "platform/StandardStreams.h"

namespace {

// Valid only for objects made by Allocate below, which always creates a ScriptablePluginObject;
// static_cast adjusts from the NPObject base to the enclosing object.
ScriptablePluginObjectBase* Self(NPObject* object) { return static_cast<ScriptablePluginObjectBase*>(object); }

// The hooks are called from the browser's C code: nothing may be thrown
// through them.
template <class Call>
bool Guarded(Call call) {
  // A call that throws answers false, which the browser takes as a failed operation; for
  // Invalidate the answer is ignored.
  try {
    return call();
  } catch (...) {
    return false;
  }
}

// The NPClass argument is ignored because every object of this class has the same type; a null
// return makes the browser's object creation fail.
NPObject* Allocate(NPP npp, NPClass*) {
  try {
    return new ScriptablePluginObject(npp);
  } catch (...) {
    return nullptr;
  }
}

// The destructor is virtual, so deleting through the base also runs the derived part.
void Deallocate(NPObject* object) { delete Self(object); }

void Invalidate(NPObject* object) {
  Guarded([&] {
    Self(object)->Invalidate();
    return true;
  });
}

bool HasMethod(NPObject* object, NPIdentifier name) {
  return Guarded([&] { return Self(object)->HasMethod(name); });
}

bool Invoke(NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result) {
  return Guarded([&] { return Self(object)->Invoke(name, args, argCount, result); });
}

bool InvokeDefault(NPObject* object, const NPVariant* args, uint32_t argCount, NPVariant* result) {
  return Guarded([&] { return Self(object)->InvokeDefault(args, argCount, result); });
}

bool HasProperty(NPObject* object, NPIdentifier name) {
  return Guarded([&] { return Self(object)->HasProperty(name); });
}

bool GetProperty(NPObject* object, NPIdentifier name, NPVariant* result) {
  return Guarded([&] { return Self(object)->GetProperty(name, result); });
}

bool SetProperty(NPObject* object, NPIdentifier name, const NPVariant* value) {
  return Guarded([&] { return Self(object)->SetProperty(name, value); });
}

bool RemoveProperty(NPObject* object, NPIdentifier name) {
  return Guarded([&] { return Self(object)->RemoveProperty(name); });
}

bool Enumerate(NPObject* object, NPIdentifier** names, uint32_t* count) {
  return Guarded([&] { return Self(object)->Enumerate(names, count); });
}

bool Construct(NPObject* object, const NPVariant* args, uint32_t argCount, NPVariant* result) {
  return Guarded([&] { return Self(object)->Construct(args, argCount, result); });
}

// The initializer follows the field order of NPClass: version, allocate, deallocate, invalidate,
// then the nine member hooks.
NPClass g_class = {NP_CLASS_STRUCT_VERSION, Allocate,    Deallocate,  Invalidate,     HasMethod,
                   Invoke,                  InvokeDefault, HasProperty, GetProperty, SetProperty,
                   RemoveProperty,          Enumerate,   Construct};

// sizeof minus one drops the terminating zero, so the line is written without it.
constexpr char kDefaultCallLine[] = "ScriptablePluginObject default method called!\n";
constexpr char kDefaultReturn[] = "default method return val";

}  // namespace

ScriptablePluginObjectBase::ScriptablePluginObjectBase(NPP npp) : NPObject{nullptr, 0}, m_npp(npp) {}

ScriptablePluginObjectBase::~ScriptablePluginObjectBase() = default;

// Null when detach has cleared m_npp or when NPP_Destroy has already set pdata to null, so calls
// made during or after destruction find no plugin.
CPlugin* ScriptablePluginObjectBase::plugin() const {
  return m_npp ? static_cast<CPlugin*>(m_npp->pdata) : nullptr;
}

void ScriptablePluginObjectBase::Invalidate() {}
bool ScriptablePluginObjectBase::HasMethod(NPIdentifier) { return false; }
bool ScriptablePluginObjectBase::Invoke(NPIdentifier, const NPVariant*, uint32_t, NPVariant*) { return false; }
bool ScriptablePluginObjectBase::InvokeDefault(const NPVariant*, uint32_t, NPVariant*) { return false; }
bool ScriptablePluginObjectBase::HasProperty(NPIdentifier) { return false; }
bool ScriptablePluginObjectBase::GetProperty(NPIdentifier, NPVariant*) { return false; }

// False for a detached object, a null value, or a name the instance never registered as a
// property.
bool ScriptablePluginObjectBase::SetProperty(NPIdentifier name, const NPVariant* value) {
  CPlugin* p = plugin();
  return p && value && p->setProperty(name, *value);
}

bool ScriptablePluginObjectBase::RemoveProperty(NPIdentifier) { return false; }
bool ScriptablePluginObjectBase::Enumerate(NPIdentifier**, uint32_t*) { return false; }
bool ScriptablePluginObjectBase::Construct(const NPVariant*, uint32_t, NPVariant*) { return false; }

bool ScriptablePluginObject::HasMethod(NPIdentifier name) {
  CPlugin* p = plugin();
  return p && p->hasMethod(name);
}

bool ScriptablePluginObject::Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
                                    NPVariant* result) {
  CPlugin* p = plugin();
  return p && p->invokeMethod(name, args, argCount, result);
}

// The arguments are ignored. The string is allocated with the browser's allocator because the
// browser takes ownership of the result and frees it: 25 characters, 26 bytes with the terminator,
// and UTF8Length 25.
bool ScriptablePluginObject::InvokeDefault(const NPVariant*, uint32_t, NPVariant* result) {
  // The one line the plug-in ever writes on the browser's standard output.
  platform::WriteStandardOutput(kDefaultCallLine, sizeof kDefaultCallLine - 1);
  const uint32_t length = sizeof kDefaultReturn - 1;
  auto* text = static_cast<char*>(npapi::MemAlloc(length + 1));
  // Either failure frees the buffer and reports the call as failed, leaving result untouched.
  if (!text || !result) {
    npapi::MemFree(text);
    return false;
  }
  std::memcpy(text, kDefaultReturn, length + 1);
  result->type = NPVariantType_String;
  result->value.stringValue.UTF8Characters = text;
  result->value.stringValue.UTF8Length = length;
  return true;
}

bool ScriptablePluginObject::HasProperty(NPIdentifier name) {
  CPlugin* p = plugin();
  return p && p->hasProperty(name);
}

// Every object shares this one static table.
NPClass* ScriptablePluginObject::Class() { return &g_class; }
