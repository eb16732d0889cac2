#pragma once
// Objects kept idle under a key for the next user of the same key: the
// transfer core keeps its libcurl engines, each with the connection it holds
// open, per scheme, host and port. take() hands out the one kept last; an
// object idle longer than the limit, or pushed out by the size limits, is
// destroyed instead (outside the lock: closing a connection may take a
// moment). Any thread may call; an object taken is in one thread's hands
// until it is put back.
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/Clock.h"

namespace platform {

template <class T>
class IdlePool {
 public:
  IdlePool(size_t perKey, size_t total, uint32_t maxIdleMs)
      : m_perKey(perKey), m_total(total), m_maxIdleMs(maxIdleMs) {}
  IdlePool(const IdlePool&) = delete;
  IdlePool& operator=(const IdlePool&) = delete;

  // The object kept last under key, if one is kept and not too old.
  std::optional<T> take(const std::string& key) {
    std::list<Entry> dropped;
    std::optional<T> found;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      dropExpired(dropped);
      for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
        if (it->key != key) continue;
        found.emplace(std::move(it->item));
        m_idle.erase(it);
        break;
      }
    }
    return found;
  }

  void put(const std::string& key, T item) {
    std::list<Entry> dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    dropExpired(dropped);
    m_idle.push_front(Entry{key, std::move(item), platform::TickCount()});
    // The oldest go first: of the same key, then of any.
    size_t sameKey = 0;
    for (auto it = m_idle.begin(); it != m_idle.end();) {
      if (it->key == key && ++sameKey > m_perKey)
        dropped.splice(dropped.end(), m_idle, it++);
      else
        ++it;
    }
    while (m_idle.size() > m_total) dropped.splice(dropped.end(), m_idle, std::prev(m_idle.end()));
    // dropped dies after the lock is released: it is declared first.
  }

  void clear() {
    std::list<Entry> dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    dropped.swap(m_idle);
  }

  size_t size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_idle.size();
  }

 private:
  struct Entry {
    std::string key;
    T item;
    uint32_t keptAt;  // tick when put back
  };

  void dropExpired(std::list<Entry>& dropped) {
    const uint32_t now = platform::TickCount();
    for (auto it = m_idle.begin(); it != m_idle.end();) {
      if (static_cast<uint32_t>(now - it->keptAt) > m_maxIdleMs)
        dropped.splice(dropped.end(), m_idle, it++);
      else
        ++it;
    }
  }

  const size_t m_perKey;
  const size_t m_total;
  const uint32_t m_maxIdleMs;
  mutable std::mutex m_mutex;
  std::list<Entry> m_idle;  // the newest first
};

}  // namespace platform
