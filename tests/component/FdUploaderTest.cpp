// The folder worker's checksums and its upload of files the page reports
// complete, observed through a captured event sink.
#include "component/FdUploader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include "Network/CloudPoster.h"
#include "src/cloud/Skyhaul.h"
#include "src/cloud/SpeedResult.h"
#include "component/PostItemFd.h"
#include "component/Settings.h"
#include "component/TaskMgr.h"
#include "foundation/EngineThread.h"
#include "foundation/StringUtil.h"
#include "tests/component/EventCapture.h"
#include "tests/component/TestFiles.h"
#include "tests/support/JsonValues.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int64_t kStep = 1048576;

class FdUploaderTest : public ::testing::Test {
 protected:
  void SetUp() override { Settings::instance().reset(); }
  void TearDown() override {
    EXPECT_TRUE(WaitAllReleased());
    Settings::instance().reset();
  }

  // A folder record of files with the given sizes, ids 1, 2, ... in order.
  std::shared_ptr<PostItemFd> Folder(int32_t id, const std::string& name, const std::vector<size_t>& sizes) {
    auto folder = std::make_shared<PostItemFd>();
    folder->id = id;
    folder->pathLoc = Utf8ToWide(dir.file(name));
    for (size_t i = 0; i < sizes.size(); ++i) {
      auto file = std::make_shared<PostItem>();
      file->id = static_cast<int32_t>(i + 1);
      file->setPath(Utf8ToWide(dir.write(name + "/f" + std::to_string(i), TestBytes(sizes[i], id * 100 + i))));
      folder->lenLoc += file->lenLoc;
      folder->files.push_back(file);
    }
    std::filesystem::create_directories(dir.file(name));
    folder->folderLenLoc = folder->lenLoc;
    for (auto& file : folder->files) file->folderLenLoc = folder->folderLenLoc;
    return folder;
  }

  TempDir dir;
  EventCapture events;
};

// Holds file threads of one folder check inside the event sink, at their
// "md5_process" reports, until opened (at the latest when the gate dies):
// at most `most` of them; later reports pass.
class ReportGate {
 public:
  ReportGate(EventCapture& events, int id, int most) : m_events(events), m_state(std::make_shared<State>()) {
    // The hook holds the state: a thread let go may still be inside it
    // when the gate is gone.
    events.setHook([state = m_state, id, most](const Json::Value& e) {
      if (e["name"] != "md5_process" || e["id"] != id) return;
      std::unique_lock<std::mutex> lock(state->mutex);
      if (state->open || state->held >= most) return;
      ++state->held;
      state->changed.notify_all();
      state->changed.wait(lock, [&] { return state->open; });
    });
  }
  ~ReportGate() {
    open();
    m_events.setHook(nullptr);
  }
  ReportGate(const ReportGate&) = delete;
  ReportGate& operator=(const ReportGate&) = delete;

  // True when n reports are held within the time.
  bool waitHeld(int n, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout, [&] { return m_state->held >= n; });
  }
  int held() {
    std::lock_guard<std::mutex> guard(m_state->mutex);
    return m_state->held;
  }
  void open() {
    {
      std::lock_guard<std::mutex> guard(m_state->mutex);
      m_state->open = true;
    }
    m_state->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int held = 0;
    bool open = false;
  };
  EventCapture& m_events;
  std::shared_ptr<State> m_state;
};

TEST_F(FdUploaderTest, ChecksumsAtMostThreeFilesAtOnceAndEndsWithTheFolderEvent) {
  auto folder = Folder(10, "five", std::vector<size_t>(5, static_cast<size_t>(2 * kStep)));
  // Every file thread is held at its first report until the gate opens; a
  // fourth file may start only when one of the first three has finished.
  ReportGate gate(events, 10, std::numeric_limits<int>::max());
  TaskMgr::instance().checkFolder(folder);
  ASSERT_TRUE(gate.waitHeld(3));
  EXPECT_FALSE(gate.waitHeld(4, std::chrono::milliseconds(200)));
  EXPECT_EQ(gate.held(), 3);
  gate.open();
  ASSERT_TRUE(events.waitFor([](const Json::Value& e) { return e["name"] == "md5_complete" && e["all"] == true; }));
  ASSERT_TRUE(WaitAllReleased());

  const auto completes = events.named("md5_complete", 10);
  ASSERT_EQ(completes.size(), 6u);
  std::set<int> ids;
  for (size_t i = 0; i < 5; ++i) {
    const int f = completes[i]["id_f"].asInt();
    ids.insert(f);
    EXPECT_EQ(completes[i]["all"], false);
    EXPECT_EQ(completes[i]["md5"].asString(), ToolDigest("md5sum", WideToUtf8(folder->files[f - 1]->pathLoc)));
  }
  EXPECT_EQ(ids, (std::set<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(WriteJson(completes[5]), Text(R"({"all":true,"id":10,"name":"md5_complete"})"));
  EXPECT_EQ(events.named("md5_process", 10).size(), 10u);
}

TEST_F(FdUploaderTest, FolderPercentCountsEveryFileAndAnEmptyFileAddsNothing) {
  auto folder = Folder(11, "thirds", {1000, 0, 1000, 1000});
  ASSERT_EQ(folder->lenLoc, 3000);
  TaskMgr::instance().checkFolder(folder);
  ASSERT_TRUE(events.waitFor([](const Json::Value& e) { return e["name"] == "md5_complete" && e["all"] == true; }));
  ASSERT_TRUE(WaitAllReleased());

  std::multiset<std::string> percents;
  for (const auto& e : events.named("md5_process", 11)) percents.insert(e["percent"].asString());
  EXPECT_EQ(percents, (std::multiset<std::string>{"33.33%", "66.67%", "100.00%"}));
  std::set<int> files;
  for (const auto& e : events.named("md5_complete", 11)) {
    if (e["all"] == false) files.insert(e["id_f"].asInt());
  }
  EXPECT_EQ(files, (std::set<int>{1, 3, 4}));
  EXPECT_EQ(WriteJson(events.events().back()), Text(R"({"all":true,"id":11,"name":"md5_complete"})"));
}

TEST_F(FdUploaderTest, MissingOrRefusedFoldersRaiseNoEventAndStartNothing) {
  auto missing = Folder(12, "missing", {10});
  std::filesystem::remove_all(dir.file("missing"));
  const size_t idle = TaskMgr::instance().idleFolderWorkers();
  TaskMgr::instance().checkFolder(missing);
  EXPECT_EQ(TaskMgr::instance().idleFolderWorkers(), std::max<size_t>(idle, 1));  // released at once
  TaskMgr::instance().postFolder(missing);

  auto empty = Folder(13, "empty", {});
  TaskMgr::instance().checkFolder(empty);  // "lenLoc" 0: refused
  TaskMgr::instance().postFolder(empty);
  EXPECT_EQ(TaskMgr::instance().runningJobs(), 0u);
  EXPECT_TRUE(events.events().empty());
  // Refused, the worker went back to idle at once: one took all four jobs.
  EXPECT_EQ(TaskMgr::instance().find(13), nullptr);
  EXPECT_EQ(TaskMgr::instance().idleFolderWorkers(), std::max<size_t>(idle, 1));
}

TEST_F(FdUploaderTest, AStoppedCheckNeverReportsIntoTheWorkersNextCheck) {
  auto big = Folder(14, "big", std::vector<size_t>(4, static_cast<size_t>(16 * kStep)));
  events.setHook([](const Json::Value& e) {
    if (e["name"] == "md5_process" && e["id"] == 14) TaskMgr::instance().stop(14);
  });
  TaskMgr::instance().checkFolder(big);
  ASSERT_TRUE(WaitAllReleased());
  events.setHook(nullptr);

  // The next folder takes the same worker while the stopped file threads
  // may still be running.
  const size_t idle = TaskMgr::instance().idleFolderWorkers();
  auto small = Folder(15, "small", {5000, 7000, 9000});
  TaskMgr::instance().checkFolder(small);
  ASSERT_TRUE(events.waitFor([](const Json::Value& e) { return e["name"] == "md5_complete" && e["all"] == true; }));
  ASSERT_TRUE(WaitAllReleased());
  EXPECT_EQ(TaskMgr::instance().idleFolderWorkers(), idle);

  // Only reports raised before the stop took hold, none after it.
  EXPECT_LE(events.texts(14).size(), 3u);
  EXPECT_EQ(events.named("md5_process", 14).size(), events.texts(14).size());
  EXPECT_EQ(events.named("md5_complete", 15).size(), 4u);
  std::vector<std::string> percents;
  for (const auto& e : events.named("md5_process", 15)) percents.push_back(e["percent"].asString());
  ASSERT_EQ(percents.size(), 3u);
  EXPECT_NE(std::find(percents.begin(), percents.end(), "100.00%"), percents.end());
}

// Every file thread of a check is held in the middle of its file while the
// check is stopped, and while the page checks another folder; when they go
// on, none of them reports again, neither into its own folder nor into the
// next check that the same worker runs.
TEST_F(FdUploaderTest, FileThreadsHeldAcrossAStopNeverReportIntoTheWorkersNextCheck) {
  auto held = Folder(40, "held", std::vector<size_t>(3, static_cast<size_t>(4 * kStep)));
  ReportGate gate(events, 40, 3);
  TaskMgr::instance().checkFolder(held);
  const std::shared_ptr<Uploader> worker = TaskMgr::instance().find(40);
  ASSERT_TRUE(gate.waitHeld(3));
  TaskMgr::instance().stop(40);

  // The stopped check keeps its worker until its file threads end: the
  // page's next folder runs on another one.
  auto other = Folder(41, "other", {5000, 7000});
  TaskMgr::instance().checkFolder(other);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (TaskMgr::instance().runningJobs() > 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(events.waitFor([](const Json::Value& e) { return e["name"] == "md5_complete" && e["id"] == 41 && e["all"] == true; }));
  EXPECT_EQ(TaskMgr::instance().runningJobs(), 1u) << "the held check's job still runs";
  EXPECT_EQ(TaskMgr::instance().find(40), worker);

  gate.open();
  ASSERT_TRUE(WaitAllReleased());

  // The same worker's next check.
  auto next = Folder(42, "next", {3000, 9000});
  worker->setItem(next);
  worker->check();
  ASSERT_TRUE(events.waitFor([](const Json::Value& e) { return e["name"] == "md5_complete" && e["id"] == 42 && e["all"] == true; }));
  ASSERT_TRUE(WaitAllReleased());

  // Of the held check, only the three reports built before the stop.
  EXPECT_EQ(events.named("md5_process", 40).size(), 3u);
  EXPECT_EQ(events.texts(40).size(), 3u);
  const std::pair<int, std::shared_ptr<PostItemFd>> checks[] = {{41, other}, {42, next}};
  for (const auto& [id, folder] : checks) {
    SCOPED_TRACE(id);
    std::vector<std::string> percents;
    for (const auto& e : events.named("md5_process", id)) percents.push_back(e["percent"].asString());
    EXPECT_EQ(percents.size(), 2u);
    for (const auto& p : percents) EXPECT_LE(std::stod(p), 100.0) << p;
    const auto completes = events.named("md5_complete", id);
    ASSERT_EQ(completes.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
      const int f = completes[i]["id_f"].asInt();
      ASSERT_TRUE(f == 1 || f == 2) << f;
      EXPECT_EQ(completes[i]["md5"].asString(), ToolDigest("md5sum", WideToUtf8(folder->files[f - 1]->pathLoc)));
    }
  }
}

TEST_F(FdUploaderTest, QuiesceWaitsUntilTheFileThreadsOfAStoppedCheckHaveEnded) {
  auto folder = Folder(30, "held", std::vector<size_t>(4, static_cast<size_t>(4 * kStep)));
  // The first file thread that reports is held inside the sink, in the
  // middle of its file; the others run on.
  ReportGate gate(events, 30, 1);
  TaskMgr::instance().checkFolder(folder);
  ASSERT_TRUE(gate.waitHeld(1));

  // Stopped, but a file thread still runs: so does the job, and the wait
  // ends at its deadline.
  EXPECT_FALSE(TaskMgr::instance().quiesce(std::chrono::milliseconds(100)));
  EXPECT_EQ(TaskMgr::instance().runningJobs(), 1u);
  EXPECT_GE(EngineThread::Live(), 2u);  // the folder's thread and the held file thread

  gate.open();
  EXPECT_TRUE(TaskMgr::instance().quiesce(std::chrono::seconds(30)));
  EXPECT_EQ(EngineThread::Live(), 0u);
  EXPECT_EQ(TaskMgr::instance().runningJobs(), 0u);
  for (const auto& e : events.named("md5_complete", 30)) EXPECT_EQ(e["all"], false);
}

TEST_F(FdUploaderTest, FilesReportedCompleteAreNotUploadedAndCompleteTheFolder) {
  auto folder = Folder(16, "done", {10, 20, 30});
  folder->folderLenSvr = 60;
  for (auto& file : folder->files) file->complete = true;
  TaskMgr::instance().postFolder(folder);
  ASSERT_TRUE(events.waitFor([](const Json::Value& e) { return e["name"] == "post_complete" && e["all"] == true; }));
  ASSERT_TRUE(WaitAllReleased());
  EXPECT_EQ(events.texts(16),
            (std::vector<std::string>{
                Text(R"({"all":false,"id":16,"id_f":1,"lenSvrFD":60,"name":"post_complete"})"),
                Text(R"({"all":false,"id":16,"id_f":2,"lenSvrFD":60,"name":"post_complete"})"),
                Text(R"({"all":false,"id":16,"id_f":3,"lenSvrFD":60,"name":"post_complete"})"),
                Text(R"({"all":true,"completes":3,"errors":0,"id":16,"lenSvrFD":60,"name":"post_complete"})"),
            }));
}

TEST_F(FdUploaderTest, FailedFilesRaiseNoEventAndTheFolderEndsWithPostError0) {
  // No storage is configured: every file's upload fails.
  auto folder = Folder(17, "fails", {10, 20, 30});
  folder->files[0]->complete = true;
  TaskMgr::instance().postFolder(folder);
  ASSERT_TRUE(WaitAllReleased());
  EXPECT_EQ(events.texts(17),
            (std::vector<std::string>{Text(R"({"all":false,"id":17,"id_f":1,"lenSvrFD":0,"name":"post_complete"})"),
                                      Text(R"({"id":17,"name":"post_error","value":0})")}));
}


// A cloud poster that plays a script per file path instead of uploading;
// files without a script take the real upload.
class ScriptedPoster : public CloudPoster {
 public:
  using Step = std::function<void(ScriptedPoster&)>;

  void upload() override {
    const auto it = script.find(m_item->pathLoc);
    if (it == script.end()) {
      CloudPoster::upload();
      return;
    }
    ++runs[m_item->pathLoc];
    it->second(*this);
    m_sigFinished();
  }
  // The provider's reports for the whole file: progress, then a part.
  void report() {
    m_uploader.m_lenLoc = m_item->lenLoc;
    m_uploader.m_posted = m_item->lenLoc;
    m_uploader.m_lenSvr = m_item->lenLoc;
    onProgress(m_uploader.m_speedResult);
    onPartComplete(m_uploader.m_speedResult);
  }
  // One byte of the largest file sent, at a byte a second.
  void crawl() {
    m_uploader.m_lenLoc = 21474836480;
    m_uploader.m_posted = 1;
    m_uploader.m_speed = 1;
    m_speed = 1;
    onProgress(m_uploader.m_speedResult);
  }
  void complete() { onComplete(); }
  void fail() { onError(0); }

  std::map<std::wstring, Step> script;  // written before a run
  std::map<std::wstring, int> runs;

 private:
  cloud::Skyhaul m_uploader;
};

class ScriptedFolderWorker : public FdUploader {
 public:
  ScriptedFolderWorker() : poster(std::make_shared<ScriptedPoster>()) { setFolderPoster(poster); }
  std::shared_ptr<ScriptedPoster> poster;
};

// Runs the worker's upload of the folder and waits until it gave itself
// back to the task manager.
bool PostAndWait(const std::shared_ptr<FdUploader>& worker, const std::shared_ptr<PostItemFd>& folder) {
  const size_t idle = TaskMgr::instance().idleFolderWorkers();
  worker->setItem(folder);
  worker->post();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (TaskMgr::instance().idleFolderWorkers() == idle) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// name, id_f (or -1), fileIndex (or -1) of each event.
std::vector<std::string> Outline(const std::vector<Json::Value>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    std::string line = e["name"].asString();
    if (e.isMember("id_f")) line += " f" + std::to_string(e["id_f"].asInt());
    if (e.isMember("fileIndex")) {
      line += " " + std::to_string(e["fileIndex"].asInt()) + "/" + std::to_string(e["fileCount"].asInt());
    }
    if (e.isMember("all")) line += e["all"].asBool() ? " all" : "";
    out.push_back(line);
  }
  return out;
}

std::vector<Json::Value> EventsOf(EventCapture& events, int id) {
  std::vector<Json::Value> out;
  for (const auto& e : events.events()) {
    if (e["id"].asInt() == id) out.push_back(e);
  }
  return out;
}

TEST_F(FdUploaderTest, AFailedFileGetsNoEventTheOthersGoOnAndTheFolderEndsWithPostError0) {
  auto folder = Folder(20, "upfail", {10, 20, 30});
  auto worker = std::make_shared<ScriptedFolderWorker>();
  auto& script = worker->poster->script;
  script[folder->files[0]->pathLoc] = [](ScriptedPoster& p) { p.report(); p.complete(); };
  script[folder->files[1]->pathLoc] = [](ScriptedPoster& p) { p.report(); p.fail(); };
  script[folder->files[2]->pathLoc] = [](ScriptedPoster& p) { p.report(); p.complete(); };
  ASSERT_TRUE(PostAndWait(worker, folder));
  EXPECT_EQ(Outline(EventsOf(events, 20)),
            (std::vector<std::string>{"post_process f1 1/3", "post_part", "post_complete f1",
                                      "post_process f2 2/3", "post_part", "post_process f3 3/3", "post_part",
                                      "post_complete f3", "post_error"}));
  EXPECT_EQ(WriteJson(EventsOf(events, 20).back()), Text(R"({"id":20,"name":"post_error","value":0})"));
  const auto progress = EventsOf(events, 20)[0];
  for (const char* key : {"percent", "time", "lenSvr", "lenPost", "speed", "lenSvrFD", "lenPostFD", "timeFD",
                          "percentFD"}) {
    EXPECT_TRUE(progress.isMember(key)) << key;
  }
  EXPECT_EQ(progress["lenSvr"].asInt64(), 10);
}

TEST_F(FdUploaderTest, FileIndexCountsOnlyUploadedFiles) {
  auto folder = Folder(21, "upskip", {10, 20, 30});
  folder->files[0]->complete = true;
  auto worker = std::make_shared<ScriptedFolderWorker>();
  for (size_t i = 1; i < 3; ++i) {
    worker->poster->script[folder->files[i]->pathLoc] = [](ScriptedPoster& p) { p.report(); p.complete(); };
  }
  ASSERT_TRUE(PostAndWait(worker, folder));
  EXPECT_EQ(Outline(EventsOf(events, 21)),
            (std::vector<std::string>{"post_complete f1", "post_process f2 1/3", "post_part", "post_complete f2",
                                      "post_process f3 2/3", "post_part", "post_complete f3", "post_complete all"}));
  EXPECT_EQ(events.events().back()["completes"], 3);
  EXPECT_EQ(events.events().back()["errors"], 0);
}

// A time left beyond what its text holds reaches the page as the longest
// time the text holds, never as a wrapped negative one.
TEST_F(FdUploaderTest, ATimeLeftBeyondItsTextIsHeldAtTheLongest) {
  const struct {
    const char* name;
    int64_t folderLenSvr;  // the page's count of the folder's bytes on the server
  } cases[] = {
      {"a crawl over the largest folder", 0},
      {"a page's folder count below nothing", std::numeric_limits<int64_t>::min()},
  };
  int32_t id = 24;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto folder = Folder(id, "crawl" + std::to_string(id), {10});
    folder->folderLenLoc = 21474836480;
    folder->folderLenSvr = c.folderLenSvr;
    for (auto& file : folder->files) file->folderLenLoc = folder->folderLenLoc;
    auto worker = std::make_shared<ScriptedFolderWorker>();
    worker->poster->script[folder->files[0]->pathLoc] = [](ScriptedPoster& p) { p.crawl(); p.complete(); };
    ASSERT_TRUE(PostAndWait(worker, folder));
    const auto progress = events.named("post_process", id);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0]["time"], "596523:14:07");
    EXPECT_EQ(progress[0]["timeFD"], "596523:14:07");
    ++id;
  }
}

TEST_F(FdUploaderTest, AStopEndsTheFolderAfterTheCurrentFileAndTheNextUploadRunsAgain) {
  auto folder = Folder(22, "upstop", {10, 20, 30});
  auto worker = std::make_shared<ScriptedFolderWorker>();
  FdUploader* w = worker.get();
  auto& script = worker->poster->script;
  script[folder->files[0]->pathLoc] = [](ScriptedPoster& p) { p.report(); p.complete(); };
  // Stopped in the middle of the second file: its later reports are
  // dropped and a stopped provider reports no outcome.
  script[folder->files[1]->pathLoc] = [w](ScriptedPoster& p) {
    p.report();
    w->stop();
    p.report();
  };
  script[folder->files[2]->pathLoc] = [](ScriptedPoster& p) { p.report(); p.complete(); };
  ASSERT_TRUE(PostAndWait(worker, folder));
  EXPECT_EQ(Outline(EventsOf(events, 22)),
            (std::vector<std::string>{"post_process f1 1/3", "post_part", "post_complete f1",
                                      "post_process f2 2/3", "post_part"}));
  EXPECT_EQ(worker->poster->runs[folder->files[2]->pathLoc], 0);

  // The next upload of the same worker has a stop flag of its own.
  script[folder->files[1]->pathLoc] = [](ScriptedPoster& p) { p.report(); p.complete(); };
  // The worker is listed idle already: wait until its thread let go of it.
  const long owners = worker.use_count();
  worker->post();
  ASSERT_TRUE(events.waitFor([](const Json::Value& e) { return e["name"] == "post_complete" && e["all"] == true; }));
  while (worker->isWorking() || worker.use_count() > owners) std::this_thread::yield();
  const auto all = EventsOf(events, 22);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(Outline({all.back()}), std::vector<std::string>{"post_complete all"});
  EXPECT_EQ(worker->poster->runs[folder->files[2]->pathLoc], 1);
}

}  // namespace
