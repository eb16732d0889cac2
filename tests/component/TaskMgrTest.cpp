// The task manager with file workers: checksum events, refusals, stops and
// the reuse of idle workers, observed through a captured event sink.
#include "component/TaskMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "component/PostItem.h"
#include "component/Settings.h"
#include "component/Uploader.h"
#include "Network/INetPoster.h"
#include "foundation/StringUtil.h"
#include "platform/DebugOutput.h"
#include "tests/component/EventCapture.h"
#include "tests/component/TestFiles.h"
#include "tests/support/JsonValues.h"
#include "tests/support/TempDir.h"

namespace {

// One read step of the checksum. A report follows each step with its percent floored, so 2 * kStep
// + 999 bytes reports 49% (1048576 / 2098151), then 99%, then 100% after the last 999 bytes.
constexpr int64_t kStep = 1048576;

// Builds a job with the given identifier and a path converted from UTF-8 to the wide form that
// setPath() takes.
std::shared_ptr<PostItem> Item(int32_t id, const std::string& path) {
  auto item = std::make_shared<PostItem>();
  item->id = id;
  item->setPath(Utf8ToWide(path));
  return item;
}

class TaskMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { Settings::instance().reset(); }
  // Fails the test if any job still holds a worker when it ends, before the settings are reset
  // under it.
  void TearDown() override {
    EXPECT_TRUE(WaitAllReleased());
    Settings::instance().reset();
  }
  TempDir dir;
  EventCapture events;
};

// Each case sets the digest type and writes a file of the given size. It expects one md5_process
// per step, then md5_complete with the system tool's digest; "" and "MD5" both give md5.
TEST_F(TaskMgrTest, CheckFileReportsEachStepThenTheDigest) {
  const struct {
    const char* name;
    size_t size;
    std::string crypto;
    std::string tool;
    std::vector<std::string> percents;
  } cases[] = {
      {"small", 10, "", "md5sum", {"100%"}},
      {"exact step", static_cast<size_t>(kStep), "md5", "md5sum", {"100%"}},
      {"odd size", static_cast<size_t>(2 * kStep + 999), "MD5", "md5sum", {"49%", "99%", "100%"}},
      {"sha1 by name", static_cast<size_t>(kStep + 1), "sha1", "sha1sum", {"99%", "100%"}},
  };
  // Identifiers start at 101 and differ per case, so one case's events never mix with another's.
  int32_t id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    Settings::instance().apply([&](SettingsValues& v) { v.CryptoType = c.crypto; });
    const std::string path = dir.write(std::string(c.name) + ".bin", TestBytes(c.size, id));
    TaskMgr::instance().checkFile(Item(id, path));
    ASSERT_TRUE(events.waitForName("md5_complete", id));
    // Also waits for the worker's release, so the next case never starts while this job still
    // runs.
    ASSERT_TRUE(WaitAllReleased());

    std::vector<std::string> expected;
    const std::string ids = "{\"id\":" + std::to_string(id);
    // The expected events in order. For example, "small" expects only 100% and then the digest.
    for (const auto& p : c.percents) expected.push_back(Text(ids + ",\"name\":\"md5_process\",\"percent\":\"" + p + "\"}"));
    expected.push_back(Text(ids + ",\"md5\":\"" + ToolDigest(c.tool, path) + "\",\"name\":\"md5_complete\"}"));
    EXPECT_EQ(events.texts(id), expected);
  }
}

TEST_F(TaskMgrTest, AFileThatVanishedBeforeTheCheckAnswersMd5Error2) {
  const std::string path = dir.write("gone.bin", "12345");
  auto item = Item(7, path);
  // The file is deleted after the job is built, so the check meets a missing path and answers
  // md5_error with value 2.
  std::filesystem::remove(path);
  const size_t idle = TaskMgr::instance().idleFileWorkers();
  TaskMgr::instance().checkFile(item);
  // Answered and released on the calling thread.
  EXPECT_EQ(events.texts(7), std::vector<std::string>{Text(R"({"id":7,"name":"md5_error","value":"2"})")});
  EXPECT_EQ(TaskMgr::instance().find(7), nullptr);
  // The worker taken for the job is idle again. max(idle, 1) covers the case where none was idle
  // before and one was made for this job.
  EXPECT_EQ(TaskMgr::instance().idleFileWorkers(), std::max<size_t>(idle, 1));
}

TEST_F(TaskMgrTest, AFileThatShrinksDuringItsChecksumAnswersMd5Error0) {
  const std::string path = dir.write("shrinks.bin", TestBytes(static_cast<size_t>(10 * kStep + 5)));
  std::atomic<bool> truncated{false};
  // At the first md5_process the hook cuts the file to 3 bytes, and exchange() makes that happen
  // only once. The next read comes up short, so the check ends with md5_error 0 and never
  // md5_complete.
  events.setHook([&](const Json::Value& e) {
    if (e["name"] == "md5_process" && !truncated.exchange(true)) std::filesystem::resize_file(path, 3);
  });
  TaskMgr::instance().checkFile(Item(8, path));
  ASSERT_TRUE(events.waitForName("md5_error", 8));
  EXPECT_EQ(events.texts(8).back(), Text(R"({"id":8,"name":"md5_error","value":"0"})"));
  EXPECT_TRUE(events.named("md5_complete", 8).empty());
}

TEST_F(TaskMgrTest, SizeRefusalsAnswerPostErrorAndReleaseTheWorker) {
  const std::string empty = dir.write("empty", "");
  const std::string k1 = dir.write("k1", std::string(1000, 'a'));
  const std::string k1plus = dir.write("k1plus", std::string(1001, 'a'));
  // With a limit of 1000 bytes, the empty file is refused with post_error 5 and the 1001-byte one
  // with 4. The 1000-byte one passes.
  Settings::instance().setFileSizeLimit(1000);
  // At least one worker exists once the first refusal has run, so the expected idle count is never
  // 0.
  const size_t idle = std::max<size_t>(TaskMgr::instance().idleFileWorkers(), 1);
  const size_t mapped = TaskMgr::instance().mappedWorkers();

  // Both checkFile and postFile answer a refusal before they return, so the events are read at
  // once without waiting.
  TaskMgr::instance().checkFile(Item(21, empty));
  TaskMgr::instance().postFile(Item(22, k1plus));
  EXPECT_EQ(events.texts(21), std::vector<std::string>{Text(R"({"id":21,"name":"post_error","value":5})")});
  EXPECT_EQ(events.texts(22), std::vector<std::string>{Text(R"({"id":22,"name":"post_error","value":4})")});
  // A folder or a FIFO has no size of its own: refused like an empty file,
  // without blocking.
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  TaskMgr::instance().checkFile(Item(23, dir.path()));
  TaskMgr::instance().checkFile(Item(24, fifo));
  EXPECT_EQ(events.texts(23), std::vector<std::string>{Text(R"({"id":23,"name":"post_error","value":5})")});
  EXPECT_EQ(events.texts(24), std::vector<std::string>{Text(R"({"id":24,"name":"post_error","value":5})")});

  // A refused job keeps neither its identifier nor its worker: however many
  // are refused, one idle worker takes them all.
  for (int32_t id = 1000; id < 3000; ++id) TaskMgr::instance().postFile(Item(id, empty));
  // Only the last of the 2000 refusals is checked, for exactly one post_error.
  EXPECT_EQ(events.named("post_error", 2999).size(), 1u);
  EXPECT_EQ(TaskMgr::instance().find(21), nullptr);
  EXPECT_EQ(TaskMgr::instance().find(22), nullptr);
  // After all the refusals, no identifier stays mapped, no worker has been added and no job is
  // left running.
  EXPECT_EQ(TaskMgr::instance().mappedWorkers(), mapped);
  EXPECT_EQ(TaskMgr::instance().idleFileWorkers(), idle);
  EXPECT_EQ(TaskMgr::instance().runningJobs(), 0u);

  // The page may send a refused identifier again: exactly the limit passes.
  TaskMgr::instance().checkFile(Item(22, k1));
  ASSERT_TRUE(events.waitForName("md5_complete", 22));
  ASSERT_TRUE(WaitAllReleased());
  EXPECT_EQ(TaskMgr::instance().find(22), nullptr);
  EXPECT_EQ(TaskMgr::instance().idleFileWorkers(), idle);
}

// The refusal must not take the running check's place: the stop sent right after it still has to
// end the check.
TEST_F(TaskMgrTest, ARefusalUnderTheIdentifierOfARunningJobLeavesThatJobStoppable) {
  const std::string big = dir.write("big.bin", TestBytes(static_cast<size_t>(16 * kStep)));
  const std::string empty = dir.write("empty", "");
  // At the running checksum's first report: a refused upload under the
  // same identifier, then a stop of that identifier.
  std::atomic<bool> once{false};
  events.setHook([&](const Json::Value& e) {
    // Reacts only to the first md5_process of job 61; exchange() keeps the hook from firing twice.
    if (e["name"] != "md5_process" || e["id"] != 61 || once.exchange(true)) return;
    TaskMgr::instance().postFile(Item(61, empty));
    TaskMgr::instance().stop(61);
  });
  TaskMgr::instance().checkFile(Item(61, big));
  ASSERT_TRUE(events.waitForName("post_error", 61));
  ASSERT_TRUE(WaitAllReleased());
  // The refusal is answered, and the stop still reaches the checksum.
  EXPECT_EQ(events.named("post_error", 61).size(), 1u);
  // Exactly one report: the check ended after the step in which the hook ran, with no
  // md5_complete.
  EXPECT_EQ(events.named("md5_process", 61).size(), 1u);
  EXPECT_TRUE(events.named("md5_complete", 61).empty());
  EXPECT_EQ(TaskMgr::instance().find(61), nullptr);
}

TEST_F(TaskMgrTest, TheFixedMaximumAdmitsExactly20GiB) {
  // A limit of 0 leaves only the fixed maximum. 21474836480 bytes passes, one byte more is refused
  // with post_error 4, 0 is refused with 5, and -1 is refused as well.
  Settings::instance().setFileSizeLimit(0);
  const struct {
    int64_t size;
    bool passes;
  } cases[] = {{21474836480LL, true}, {21474836481LL, false}, {1, true}, {0, false}, {-1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Each case uses a fresh Uploader whose item has lenLoc set directly, so canPost() is tested
    // without a file on disk.
    auto worker = std::make_shared<Uploader>();
    auto item = std::make_shared<PostItem>();
    item->id = 30;
    item->lenLoc = c.size;
    worker->setItem(item);
    EXPECT_EQ(worker->canPost(), c.passes);
  }
  const auto refusals = events.texts(30);
  // Three refusals for the three failing sizes, all under identifier 30 and in case order.
  ASSERT_EQ(refusals.size(), 3u);
  EXPECT_EQ(refusals[0], Text(R"({"id":30,"name":"post_error","value":4})"));
  EXPECT_EQ(refusals[1], Text(R"({"id":30,"name":"post_error","value":5})"));
}

// The hook stops job 40 at its first report, which for a 16-step file is 6% (1048576 / 16777216,
// floored). No later report and no md5_complete follow.
TEST_F(TaskMgrTest, StopDuringAChecksumEndsItQuietlyAndTheWorkerIsReused) {
  const std::string path = dir.write("big.bin", TestBytes(static_cast<size_t>(16 * kStep)));
  events.setHook([](const Json::Value& e) {
    if (e["name"] == "md5_process" && e["id"] == 40) TaskMgr::instance().stop(40);
  });
  TaskMgr::instance().checkFile(Item(40, path));
  ASSERT_TRUE(events.waitForName("md5_process", 40));
  ASSERT_TRUE(WaitAllReleased());
  EXPECT_EQ(events.texts(40), std::vector<std::string>{Text(R"({"id":40,"name":"md5_process","percent":"6%"})")});

  // The same worker takes the next check, which runs to its end.
  events.setHook(nullptr);
  // Taken after the stopped job's release, so equality afterwards shows the next check reused an
  // idle worker instead of making one.
  const size_t idle = TaskMgr::instance().idleFileWorkers();
  TaskMgr::instance().checkFile(Item(41, path));
  ASSERT_TRUE(events.waitForName("md5_complete", 41));
  ASSERT_TRUE(WaitAllReleased());
  EXPECT_EQ(TaskMgr::instance().idleFileWorkers(), idle);
  // 16 steps of kStep give 16 reports, from 6% up to 100%.
  EXPECT_EQ(events.named("md5_process", 41).size(), 16u);
}

// A poster whose send waits until the test lets it go on.
class GatedPoster : public INetPoster {
 public:
  // Blocks the send until open() is called. The lock is released before the inherited upload runs,
  // so open() is never held up by it.
  void uploadWhole() override {
    std::unique_lock<std::mutex> lock(m_gateLock);
    m_gate.wait(lock, [this] { return m_open; });
    lock.unlock();
    INetPoster::uploadWhole();
  }
  // Sets the flag under the lock before notifying, so a send that tests the predicate at that
  // moment cannot miss the wake-up.
  void open() {
    {
      std::lock_guard<std::mutex> guard(m_gateLock);
      m_open = true;
    }
    m_gate.notify_all();
  }

 private:
  std::mutex m_gateLock;
  std::condition_variable m_gate;
  bool m_open = false;
};

// An Uploader with a GatedPoster. wirePoster() runs after m_poster is replaced, so the wiring
// refers to the gated poster.
class GatedWorker : public Uploader {
 public:
  GatedWorker() {
    m_poster = std::make_shared<GatedPoster>();
    wirePoster();
  }
  // The cast holds because the constructor put a GatedPoster in m_poster.
  void open() { std::static_pointer_cast<GatedPoster>(m_poster)->open(); }
};

TEST_F(TaskMgrTest, AStopRightAfterTheStartIsNotLost) {
  const std::string path = dir.write("f.bin", "content");
  // Without a stop an upload without a storage configuration answers
  // "post_error" 0.
  TaskMgr::instance().postFile(Item(50, path));
  ASSERT_TRUE(events.waitForName("post_error", 50));
  EXPECT_EQ(events.texts(50), std::vector<std::string>{Text(R"({"id":50,"name":"post_error","value":0})")});

  // A stop that arrives after the job started but before its send ran is
  // kept by the upload (the poster does not clear the job's flag).
  const auto worker = std::make_shared<GatedWorker>();
  // post() starts the job, stop() arrives while the send waits at the gate, and open() lets the
  // send go on. The job must then end with no event.
  worker->setItem(Item(51, path));
  worker->post();
  worker->stop();
  worker->open();
  while (worker->isWorking()) std::this_thread::yield();
  EXPECT_TRUE(events.texts(51).empty());

  // The next job has a flag of its own and reports again.
  worker->post();
  ASSERT_TRUE(events.waitForName("post_error", 51));
  while (worker->isWorking()) std::this_thread::yield();
}

TEST_F(TaskMgrTest, StopReachesEveryWorkerRunningForTheIdentifier) {
  const std::string a = dir.write("a.bin", TestBytes(static_cast<size_t>(16 * kStep), 1));
  const std::string b = dir.write("b.bin", TestBytes(static_cast<size_t>(16 * kStep), 2));
  TaskMgr::instance().checkFile(Item(60, a));
  TaskMgr::instance().checkFile(Item(60, b));  // a second worker, unmapped
  // Both checks of identifier 60 run at once on two workers. One stop must end both, with neither
  // md5_complete nor md5_error.
  EXPECT_EQ(TaskMgr::instance().runningJobs(), 2u);
  TaskMgr::instance().stop(60);
  ASSERT_TRUE(WaitAllReleased());
  EXPECT_TRUE(events.named("md5_complete", 60).empty());
  EXPECT_TRUE(events.named("md5_error", 60).empty());
}

TEST_F(TaskMgrTest, StopOfAnUnknownIdentifierOnlyWritesANote) {
  std::string notes;
  std::mutex notesLock;
  // Routes debug output into notes until the sink is cleared again below.
  platform::SetDebugOutputSink([&](const std::string& text) {
    std::lock_guard<std::mutex> guard(notesLock);
    notes += text;
  });
  TaskMgr::instance().stop(987654);
  platform::SetDebugOutputSink(nullptr);
  // The stop writes only this exact two-line note and sends no event.
  EXPECT_EQ(notes, "TaskMgr::stop-id:987654\n未找到工作者\n");
  EXPECT_TRUE(events.events().empty());
}

// Ten checks, each awaited to its end before the next starts, need at most one worker beyond those
// idle at the start.
TEST_F(TaskMgrTest, ChecksOneAfterAnotherReuseOneWorker) {
  const std::string path = dir.write("f.bin", TestBytes(1000));
  const size_t idle = TaskMgr::instance().idleFileWorkers();
  for (int32_t id = 70; id < 80; ++id) {
    TaskMgr::instance().checkFile(Item(id, path));
    ASSERT_TRUE(events.waitForName("md5_complete", id));
    ASSERT_TRUE(WaitAllReleased());
  }
  EXPECT_EQ(TaskMgr::instance().idleFileWorkers(), std::max<size_t>(idle, 1));
}

// Holding each check at 50%, the first report of a 2 * kStep file, makes all ten run together.
TEST_F(TaskMgrTest, TenChecksAtOnceRunOnTenWorkersThatAllGoIdle) {
  const std::string path = dir.write("f.bin", TestBytes(static_cast<size_t>(2 * kStep)));
  // Each checksum is held at its first report until all ten run.
  std::mutex gateLock;
  std::condition_variable gate;
  int held = 0;
  bool open = false;
  events.setHook([&](const Json::Value& e) {
    if (e["name"] != "md5_process" || e["percent"] != "50%") return;
    std::unique_lock<std::mutex> lock(gateLock);
    ++held;
    gate.notify_all();
    // Each check counts itself and then waits in its hook until the test opens the gate.
    // notify_all wakes the test's wait for held == 10.
    gate.wait(lock, [&] { return open; });
  });
  for (int32_t id = 80; id < 90; ++id) TaskMgr::instance().checkFile(Item(id, path));
  {
    std::unique_lock<std::mutex> lock(gateLock);
    // Allows up to 30 seconds for all ten to reach the gate. runningJobs() is then read while all
    // ten are held.
    ASSERT_TRUE(gate.wait_for(lock, std::chrono::seconds(30), [&] { return held == 10; }));
    EXPECT_EQ(TaskMgr::instance().runningJobs(), 10u);
    open = true;
    gate.notify_all();
  }
  ASSERT_TRUE(WaitAllReleased());
  const std::string digest = ToolDigest("md5sum", path);
  for (int32_t id = 80; id < 90; ++id) {
    const auto done = events.named("md5_complete", id);
    ASSERT_EQ(done.size(), 1u) << id;
    EXPECT_EQ(done[0]["md5"].asString(), digest);
  }
  // All ten workers have gone back to idle; more may be idle from earlier tests.
  EXPECT_GE(TaskMgr::instance().idleFileWorkers(), 10u);
}

// Sending with no sink drops the event. Sends from another thread must keep working while the main
// thread rebinds the sink 2000 times.
TEST(TaskMgrSink, EventsWithoutASinkOrDuringRebindingAreDroppedSafely) {
  TaskMgr::instance().setEventSink(nullptr);
  Json::Value event;
  event["name"] = "md5_process";
  TaskMgr::instance().sendEvent(event);  // no host bound: dropped

  std::atomic<bool> done{false};
  std::atomic<int> delivered{0};
  // Sends without pause until done, so the sends overlap the rebinding below.
  std::thread sender([&] {
    Json::Value e;
    e["name"] = "post_process";
    while (!done) TaskMgr::instance().sendEvent(e);
  });
  for (int i = 0; i < 2000; ++i) {
    TaskMgr::instance().setEventSink([&](Json::Value&) { ++delivered; });
    TaskMgr::instance().setEventSink(nullptr);
  }
  // Binds a sink for good and waits for one more delivery, which shows the sender still runs and
  // reaches the sink after all the rebinding.
  TaskMgr::instance().setEventSink([&](Json::Value&) { ++delivered; });
  const int before = delivered.load();
  while (delivered.load() == before) std::this_thread::yield();
  done = true;
  sender.join();
  // Unbinds again so that no sink still refers to this test's local counter after it returns.
  TaskMgr::instance().setEventSink(nullptr);
}

}  // namespace
