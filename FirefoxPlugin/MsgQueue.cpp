/*
 * Texts live as shared pointers in a list guarded by one lock.
 */
#include "FirefoxPlugin/MsgQueue.h"

#include <mutex>

void MsgQueue::push(const std::string& text) {
  // The copy is made before locking, so its allocation never holds up other threads.
  auto copy = std::make_shared<const std::string>(text);
  std::lock_guard<Brevak::Threading::CriticalSection> guard(m_cs);
  m_texts.push_back(std::move(copy));
}

bool MsgQueue::popOne(const std::function<void(const std::string&)>& deliver) {
  std::shared_ptr<const std::string> text;
  {
    std::lock_guard<Brevak::Threading::CriticalSection> guard(m_cs);
    if (m_texts.empty()) return false;
    // Moving the pointer out keeps the string alive after the lock is released, while deliver uses
    // it.
    text = std::move(m_texts.front());
    m_texts.pop_front();
  }
  deliver(*text);
  return true;
}

size_t MsgQueue::size() {
  std::lock_guard<Brevak::Threading::CriticalSection> guard(m_cs);
  return m_texts.size();
}
