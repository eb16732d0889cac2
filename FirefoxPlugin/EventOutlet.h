#pragma once
// What threads other than the browser's main thread may reach of one
// plug-in instance: its message queue, and its NPP for as long as the
// instance lives. post() queues one text and asks the browser for one call
// of the delivery function on its main thread; once close() has returned,
// no thread reaches the browser through this instance any more. Any thread.
#include <memory>
#include <string>

#include "FirefoxPlugin/MsgQueue.h"
#include "FirefoxPlugin/NpapiTypes.h"
#include "platform/CriticalSection.h"

class EventOutlet {
 public:
  using Delivery = void (*)(void* userData);

  EventOutlet(NPP instance, Delivery deliver, void* userData);

  // Dropped once closed.
  void post(const std::string& text);
  // Called as the instance goes: waits for a post that is asking the
  // browser right now, and turns every later one away.
  void close();

  const std::shared_ptr<MsgQueue>& queue() const { return m_queue; }

 private:
  // Held across the push and the browser call, so that the calls are asked
  // for in the order of the pushes and none follows close(). Recursive: a
  // browser may run the call at once when asked on its main thread.
  Brevak::Threading::CriticalSection m_lock;
  NPP m_instance;
  const Delivery m_deliver;
  void* const m_userData;
  const std::shared_ptr<MsgQueue> m_queue;
};
