/*
 * post and close share one lock, so a post either pushes its text and asks the browser before
 * close clears the instance, or it finds null and drops the text.
 */
#include "FirefoxPlugin/EventOutlet.h"

#include <mutex>

#include "FirefoxPlugin/BrowserFuncs.h"

EventOutlet::EventOutlet(NPP instance, Delivery deliver, void* userData)
    : m_instance(instance), m_deliver(deliver), m_userData(userData), m_queue(std::make_shared<MsgQueue>()) {}

void EventOutlet::post(const std::string& text) {
  std::lock_guard<Brevak::Threading::CriticalSection> guard(m_lock);
  if (!m_instance) return;
  m_queue->push(text);
  npapi::PluginThreadAsyncCall(m_instance, m_deliver, m_userData);
}

void EventOutlet::close() {
  std::lock_guard<Brevak::Threading::CriticalSection> guard(m_lock);
  m_instance = nullptr;
}
