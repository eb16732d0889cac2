// The plug-in's message queue and event sink with the engine in the same
// program: threads raise events through the task manager while the
// harness's main loop runs the browser's queued calls newest first.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FirefoxPlugin/NpapiTypes.h"
#include "FirefoxPlugin/plugin.h"
#include "component/TaskMgr.h"
#include "tests/FirefoxPlugin/BrowserHarness.h"
#include "tests/support/JsonValues.h"

extern "C" {
NPError NP_Initialize(NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs);
NPError NP_Shutdown();
}

namespace {

using namespace std::chrono_literals;

Json::Value Event(int seq) {
  Json::Value e;
  e["name"] = "md5_process";
  e["seq"] = seq;
  return e;
}

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_funcs.size = sizeof m_funcs;
    ASSERT_EQ(NPERR_NO_ERROR, NP_Initialize(&m_browser.table(), &m_funcs));
  }
  void TearDown() override {
    for (NPP instance : m_instances) {
      if (m_browser.isLive(instance)) m_browser.destroy(m_funcs, instance);
    }
    for (NPObject* o : m_objects) m_browser.release(o);
    EXPECT_EQ(NPERR_NO_ERROR, NP_Shutdown());
    m_browser.runUntilIdle();
    EXPECT_EQ(0, m_browser.callsForDeadInstances());
  }

  // A new instance whose page function is f.
  NPP page(PageFunction& f) {
    NPP instance = m_browser.newInstance(m_funcs);
    m_instances.push_back(instance);
    NPObject* object = m_browser.scriptable(m_funcs, instance);
    m_objects.push_back(object);
    m_browser.setRecvMessage(object, f);
    return instance;
  }

  Browser m_browser;
  NPPluginFuncs m_funcs{};
  std::vector<NPP> m_instances;
  std::vector<NPObject*> m_objects;
};

TEST_F(QueueTest, TextsArriveInPushOrderWhateverOrderTheCallsRunIn) {
  PageFunction& f = m_browser.pageFunction();
  page(f);
  constexpr int kThreads = 3;
  constexpr int kEach = 300;
  // The test's lock makes the push order known; the plug-in's own locking
  // is what runs against the main loop.
  std::mutex order;
  int next = 0;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        std::lock_guard<std::mutex> guard(order);
        Json::Value e = Event(next++);
        TaskMgr::instance().sendEvent(e);
      }
      ++done;
    });
  }
  size_t calls = 0;
  while (done < kThreads || m_browser.queuedCalls() > 0) {
    calls += m_browser.runQueued(true);
    std::this_thread::yield();
  }
  for (auto& t : threads) t.join();
  calls += m_browser.runQueued(true);

  EXPECT_EQ(static_cast<size_t>(kThreads * kEach), calls) << "one call per text";
  ASSERT_EQ(static_cast<size_t>(kThreads * kEach), f.texts.size());
  for (int i = 0; i < kThreads * kEach; ++i) {
    ASSERT_EQ(Text(R"({"name":"md5_process","seq":)" + std::to_string(i) + "}"), f.texts[i]) << i;
  }
}

TEST_F(QueueTest, PageFunctionRunsOutsideTheQueuesLock) {
  PageFunction& f = m_browser.pageFunction();
  page(f);
  bool engineThreadGotThrough = false;
  f.onCall = [&](const std::string&) {
    if (f.texts.size() != 1) return;
    // An engine thread raises an event while the page's function runs.
    auto raised = std::async(std::launch::async, [] {
      Json::Value e = Event(1);
      TaskMgr::instance().sendEvent(e);
    });
    engineThreadGotThrough = raised.wait_for(10s) == std::future_status::ready;
  };
  Json::Value e = Event(0);
  TaskMgr::instance().sendEvent(e);
  m_browser.runUntilIdle();
  EXPECT_TRUE(engineThreadGotThrough);
  ASSERT_EQ(2u, f.texts.size());
  EXPECT_EQ(Text(R"({"name":"md5_process","seq":1})"), f.texts[1]);
}

TEST_F(QueueTest, TheSinkFollowsTheLatestInstanceAndLeavesWithIt) {
  PageFunction& fa = m_browser.pageFunction();
  PageFunction& fb = m_browser.pageFunction();
  NPP a = page(fa);
  NPP b = page(fb);
  Json::Value e = Event(0);
  TaskMgr::instance().sendEvent(e);
  m_browser.runUntilIdle();
  EXPECT_EQ(0u, fa.texts.size());
  EXPECT_EQ(1u, fb.texts.size());

  // A's going leaves B's sink in place.
  m_browser.destroy(m_funcs, a);
  TaskMgr::instance().sendEvent(e);
  m_browser.runUntilIdle();
  EXPECT_EQ(2u, fb.texts.size());

  // B's going unbinds it: engine events are dropped, nothing is asked of
  // the browser for a gone instance.
  m_browser.destroy(m_funcs, b);
  TaskMgr::instance().sendEvent(e);
  EXPECT_EQ(0u, m_browser.queuedCalls());
}

TEST_F(QueueTest, SetWindowKeepsTheFirstNativeWindow) {
  PageFunction& f = m_browser.pageFunction();
  NPP instance = page(f);
  auto* plugin = static_cast<CPlugin*>(instance->pdata);
  NPWindow none{};
  NPWindow first{};
  first.window = reinterpret_cast<void*>(0x1001);
  NPWindow second{};
  second.window = reinterpret_cast<void*>(0x1002);
  EXPECT_EQ(NPERR_NO_ERROR, m_funcs.setwindow(instance, &none));
  EXPECT_EQ(nullptr, plugin->window());
  EXPECT_EQ(NPERR_NO_ERROR, m_funcs.setwindow(instance, &first));
  EXPECT_EQ(NPERR_NO_ERROR, m_funcs.setwindow(instance, &second));
  EXPECT_EQ(&first, plugin->window());
}

}  // namespace
