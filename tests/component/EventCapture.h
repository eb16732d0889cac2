#pragma once
// Binds a capturing event sink to the task manager for one test: every
// engine event is kept (as its JSON text and value) and can be awaited. An
// optional hook runs on the raising thread before the event is kept.
#include <json/value.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "component/TaskMgr.h"
#include "foundation/JsonText.h"

class EventCapture {
 public:
  EventCapture() {
    TaskMgr::instance().setEventSink([this](Json::Value& event) { keep(event); });
  }
  ~EventCapture() { TaskMgr::instance().setEventSink(nullptr); }
  EventCapture(const EventCapture&) = delete;
  EventCapture& operator=(const EventCapture&) = delete;

  // Runs on the raising thread for every event, before it is kept.
  void setHook(std::function<void(const Json::Value&)> hook) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_hook = std::move(hook);
  }

  // Waits until an event satisfies pred; true when one did in time.
  bool waitFor(const std::function<bool(const Json::Value&)>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, timeout, [&] {
      for (const auto& e : m_events) {
        if (pred(e)) return true;
      }
      return false;
    });
  }
  bool waitForName(const std::string& name, int id,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return waitFor([&](const Json::Value& e) { return e["name"].asString() == name && e["id"].asInt() == id; },
                   timeout);
  }

  std::vector<Json::Value> events() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_events;
  }
  // The events of one identifier as their JSON texts, in arrival order.
  std::vector<std::string> texts(int id) {
    std::vector<std::string> out;
    for (const auto& e : events()) {
      if (e["id"].asInt() == id) out.push_back(WriteJson(e));
    }
    return out;
  }
  std::vector<Json::Value> named(const std::string& name, int id) {
    std::vector<Json::Value> out;
    for (const auto& e : events()) {
      if (e["name"].asString() == name && e["id"].asInt() == id) out.push_back(e);
    }
    return out;
  }

 private:
  void keep(const Json::Value& event) {
    std::function<void(const Json::Value&)> hook;
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      hook = m_hook;
    }
    if (hook) hook(event);
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_events.push_back(event);
    }
    m_cond.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<Json::Value> m_events;
  std::function<void(const Json::Value&)> m_hook;
};

// Waits until the task manager has no running job (workers released).
inline bool WaitAllReleased(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (TaskMgr::instance().runningJobs() != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
