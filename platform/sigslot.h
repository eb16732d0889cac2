#pragma once
// Slot-holder base for objects whose member functions are connected to
// Boost.Signals2 signals. It keeps the connections made on the object's
// behalf and cuts them when the object dies, so a signal never calls into a
// destroyed object. The lock policy guards the connection list.
#include <boost/signals2/connection.hpp>

#include <utility>
#include <vector>

#include "platform/CriticalSection.h"

namespace sigslot {

class multi_threaded_local {
 public:
  virtual ~multi_threaded_local() = default;
  virtual void lock() { m_cs.enter(); }
  virtual void unlock() { m_cs.leave(); }

 private:
  Brevak::Threading::CriticalSection m_cs;
};

template <class Policy = multi_threaded_local>
class has_slots : public Policy {
 public:
  has_slots() = default;
  has_slots(const has_slots&) = delete;
  has_slots& operator=(const has_slots&) = delete;
  ~has_slots() override { disconnect_all(); }

  // Records a connection whose slot is bound to this object.
  void track(boost::signals2::connection c) {
    this->lock();
    m_connections.push_back(std::move(c));
    this->unlock();
  }

  void disconnect_all() {
    this->lock();
    std::vector<boost::signals2::connection> connections;
    connections.swap(m_connections);
    this->unlock();
    for (auto& c : connections) c.disconnect();
  }

 private:
  std::vector<boost::signals2::connection> m_connections;
};

}  // namespace sigslot
