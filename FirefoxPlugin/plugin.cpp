#include "FirefoxPlugin/plugin.h"

#include <cstring>
#include <unordered_map>

#include "src/Biz/Log.h"
#include "FirefoxPlugin/BrowserFuncs.h"
#include "FirefoxPlugin/EventOutlet.h"
#include "FirefoxPlugin/ScriptablePluginObject.h"
#include "component/TaskMgr.h"
#include "foundation/JsonText.h"

namespace {

// Main thread only, like every NPAPI call: the live instances by token, the
// next token (never reused, so a late call for a destroyed instance finds
// nothing), and the instance whose outlet is the engine's event sink.
std::unordered_map<uint64_t, CPlugin*>& Instances() {
  static auto* instances = new std::unordered_map<uint64_t, CPlugin*>();  // never destroyed
  return *instances;
}
uint64_t g_nextToken = 1;
const CPlugin* g_sinkOwner = nullptr;

void* TokenData(uint64_t token) { return reinterpret_cast<void*>(static_cast<uintptr_t>(token)); }

}  // namespace

CPlugin::CPlugin(NPP instance)
    : m_instance(instance),
      m_token(g_nextToken++),
      m_outlet(std::make_shared<EventOutlet>(instance, &CPlugin::deliverQueued, TokenData(m_token))) {
  // What may throw comes before anything process-wide names this object.
  registerCommands();
  registerMembers();
  Instances()[m_token] = this;
  std::weak_ptr<EventOutlet> outlet = m_outlet;
  try {
    TaskMgr::instance().setEventSink([outlet](Json::Value& event) {
      if (const auto o = outlet.lock()) o->post(WriteJson(event));
    });
  } catch (...) {
    Instances().erase(m_token);
    throw;
  }
  g_sinkOwner = this;

  // Nothing here uses the window or the document; both are held as long as
  // the instance.
  static const NPIdentifier document = npapi::StringIdentifier("document");
  m_windowObject = npapi::WindowObject(instance);
  m_document = npapi::ObjectProperty(instance, m_windowObject, document);
}

CPlugin::~CPlugin() {
  // From here on no engine thread reaches the browser through this
  // instance, and no queued call reaches this object.
  m_outlet->close();
  if (g_sinkOwner == this) {
    TaskMgr::instance().setEventSink({});
    g_sinkOwner = nullptr;
  }
  Instances().erase(m_token);

  npapi::ReleaseObject(m_windowObject);
  npapi::ReleaseObject(m_document);
  npapi::ReleaseObject(m_recvMessage);
  if (m_scriptableObject) {
    // The page may hold the object longer than the instance lives.
    static_cast<ScriptablePluginObjectBase*>(m_scriptableObject)->detach();
    npapi::ReleaseObject(m_scriptableObject);
  }
}

void CPlugin::registerMembers() {
  m_properties[npapi::StringIdentifier("recvMessage")] = [this](const NPVariant& value) { setRecvMessage(value); };
  m_methods[npapi::StringIdentifier("postMessage")] = [this](const NPVariant* args, uint32_t argCount,
                                                             NPVariant* result) {
    postMessage(args, argCount, result);
  };
}

void CPlugin::postJson(const Json::Value& event) { m_outlet->post(WriteJson(event)); }

void CPlugin::setWindow(NPWindow* window) {
  if (m_windowInitialized || !window->window) return;
  m_window = window;
  m_windowInitialized = true;
}

NPObject* CPlugin::getScriptableObject() {
  if (!m_scriptableObject) m_scriptableObject = npapi::CreateObject(m_instance, ScriptablePluginObject::Class());
  return m_scriptableObject ? npapi::RetainObject(m_scriptableObject) : nullptr;
}

bool CPlugin::invokeMethod(NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result) {
  const auto it = m_methods.find(name);
  if (it == m_methods.end()) return false;
  it->second(args, argCount, result);
  return true;
}

bool CPlugin::setProperty(NPIdentifier name, const NPVariant& value) {
  const auto it = m_properties.find(name);
  if (it == m_properties.end()) return false;
  it->second(value);
  return true;
}

void CPlugin::setRecvMessage(const NPVariant& value) {
  if (value.type != NPVariantType_Object || !value.value.objectValue) return;
  NPObject* previous = m_recvMessage;
  m_recvMessage = npapi::RetainObject(value.value.objectValue);
  npapi::ReleaseObject(previous);
}

void CPlugin::postMessage(const NPVariant* args, uint32_t argCount, NPVariant*) {
  if (argCount < 1 || !args || args[0].type != NPVariantType_String) return;
  const NPString& s = args[0].value.stringValue;
  dispatch(s.UTF8Characters ? std::string(s.UTF8Characters, s.UTF8Length) : std::string());
}

void CPlugin::deliverQueued(void* userData) {
  if (!userData) return;
  const auto it = Instances().find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(userData)));
  if (it == Instances().end()) return;
  CPlugin* plugin = it->second;
  LOG_DEBUG("开始发送所有消息");
  // Kept here: the page may destroy the instance, and its queue, while it
  // runs.
  const std::shared_ptr<MsgQueue> queue = plugin->m_outlet->queue();
  queue->popOne([plugin](const std::string& text) { plugin->invokeRecvMessage(text); });
}

void CPlugin::invokeRecvMessage(const std::string& text) {
  if (!m_recvMessage) return;
  const uint32_t length = static_cast<uint32_t>(strnlen(text.c_str(), text.size()));
  auto* copy = static_cast<char*>(npapi::MemAlloc(length + 1));
  if (!copy) return;
  std::memset(copy, 0, length + 1);
  std::memcpy(copy, text.data(), length);

  NPVariant arg;
  arg.type = NPVariantType_String;
  arg.value.stringValue.UTF8Characters = copy;
  arg.value.stringValue.UTF8Length = length;
  NPVariant result;
  result.type = NPVariantType_Void;
  // Our own reference for the length of the call: the page may replace
  // its function, or destroy the instance, while it runs.
  const NPP instance = m_instance;
  NPObject* callback = npapi::RetainObject(m_recvMessage);
  npapi::InvokeDefault(instance, callback, &arg, 1, &result);
  npapi::ReleaseVariantValue(&result);
  npapi::MemFree(copy);
  npapi::ReleaseObject(callback);
}

void CPlugin::loadCloudConfig(const Json::Value& cloud) {
  if (!cloud.isObject() || cloud.empty()) return;
  LOG_DEBUG("加载云配置");
  storeCloudConfig(cloud);
}
