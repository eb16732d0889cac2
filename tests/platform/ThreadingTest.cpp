/*
 * Tests for Brevak::Threading's EventHandler and CriticalSection, which give Windows-style wait
 * results through WAIT_OBJECT_0 and WAIT_TIMEOUT.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/CriticalSection.h"
#include "platform/EventHandler.h"

using namespace Brevak::Threading;

TEST(EventHandler, TimesOutUntilSetThenStaysSignalledUntilReset) {
  EventHandler e;
  EXPECT_EQ(e.wait(0), WAIT_TIMEOUT);
  // The event is manual-reset: two waits after one set both succeed, and one set releases both
  // threads in the next test.
  e.set();
  EXPECT_EQ(e.wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(e.wait(0), WAIT_OBJECT_0);
  e.reset();
  EXPECT_EQ(e.wait(10), WAIT_TIMEOUT);
}

TEST(EventHandler, WakesWaitersOnAnotherThread) {
  EventHandler e;
  std::atomic<int> passed{0};
  std::thread a([&] { if (e.wait(INFINITE) == WAIT_OBJECT_0) ++passed; });
  std::thread b([&] { if (e.wait(5000) == WAIT_OBJECT_0) ++passed; });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  e.set();
  a.join();
  b.join();
  EXPECT_EQ(passed.load(), 2);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  CriticalSection cs;
  cs.enter();
  cs.enter();
  std::atomic<bool> entered{false};
  std::thread other([&] {
    cs.enter();
    entered = true;
    cs.leave();
  });
  // After one of two enters has been left, the lock is still held; the 30 ms pause gives the other
  // thread time to wrongly get in.
  cs.leave();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(entered.load());  // still held once
  cs.leave();
  other.join();
  EXPECT_TRUE(entered.load());
}
