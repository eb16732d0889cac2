#pragma once
// The texts an instance still has to hand to the page, oldest first. Any
// thread pushes; only the browser's main thread pops, one text per call.
// The page is called outside the lock, so a page function that posts a
// command, or an engine thread that raises an event meanwhile, never waits
// for the page.
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "platform/CriticalSection.h"

class MsgQueue {
 public:
  void push(const std::string& text);

  // Takes the oldest text out under the lock, then calls deliver with it
  // outside the lock. False (deliver not called) when the queue is empty.
  bool popOne(const std::function<void(const std::string&)>& deliver);

  size_t size();

 private:
  Brevak::Threading::CriticalSection m_cs;
  std::list<std::shared_ptr<const std::string>> m_texts;
};
