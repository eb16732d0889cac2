/*
 * Runs the file worker's two jobs, a checksum and an upload, each on one engine thread made by
 * startJob. The thread's guard calls endJob, and so giveBack, however the body ends. check and
 * post first give a new job a fresh stop flag unless a job is already running, then apply canPost;
 * for an idle worker, a refusal ends the job at once. The hasher's and poster's signals arrive at
 * the on* operations, which read the item under m_lock, build a JSON event and pass it to
 * TaskMgr::sendEvent.
 */
#include "component/Uploader.h"

#include <json/value.h>

#include <cstdint>

#include "src/Biz/DebugTrace.h"
#include "src/Biz/Log.h"
#include "Network/INetPoster.h"
#include "Network/WinPoster.h"
#include "component/ErrorCodes.h"
#include "component/FileHasher.h"
#include "component/PostItem.h"
#include "component/Settings.h"
#include "component/TaskMgr.h"
#include "foundation/EngineThread.h"
#include "foundation/FileUtil.h"
#include "foundation/StringUtil.h"

namespace {

// Answers of a job that broke off must not break the job's end.
void CallQuietly(const std::function<void()>& f) {
  // An empty function is skipped, since startJob's onThrow may be empty.
  if (!f) return;
  try {
    f();
  } catch (...) {
  }
}

}  // namespace

// On a 64-bit build the address 0x00007FF612345678 gives 0x12345678; on a 32-bit build it is the
// whole address.
unsigned int AddressLow32(const void* p) {
  return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu);
}

// makeEvent("post_error", 7) gives {"name":"post_error","id":7}; each caller then adds its own
// fields.
Json::Value Uploader::makeEvent(const char* name, int32_t id) {
  Json::Value event(Json::objectValue);
  event["name"] = name;
  event["id"] = id;
  return event;
}

Uploader::Uploader() : m_stop(MakeStopFlag()) {
  // The web-server poster; the one over the second HTTP client when the
  // settings hold server credentials.
  const SettingsValues settings = Settings::instance().snapshot();
  // Both credentials must be non-empty; with either one missing, the worker gets an INetPoster.
  // The settings are read once, as a snapshot, so the choice is made only here.
  if (!settings.AuthUser.empty() && !settings.AuthPassword.empty())
    m_poster = std::make_shared<WinPoster>();
  else
    m_poster = std::make_shared<INetPoster>();
  // Comes after m_poster is set, because it connects to the signals of the poster just chosen.
  wirePoster();
}

// Breaks every slot connection while the members still exist, so a poster signal raised later
// cannot reach a destroyed worker.
Uploader::~Uploader() { disconnect_all(); }

void Uploader::wirePoster() {
  // The connections end with the poster or with this worker, whichever goes
  // first.
  track(m_poster->m_sigComplete.connect([this] { onPostComplete(); }));
  track(m_poster->m_sigError.connect([this](uint32_t code) { onPostError(code); }));
  track(m_poster->m_sigProgress.connect([this](unsigned long n) { onPostProcess(n); }));
}

// Only the swap is guarded. A thread calling stopFlag gets either the old flag or the new one, and
// a running thread keeps the copy it captured.
StopFlag Uploader::newJob() {
  StopFlag stop = MakeStopFlag();
  std::lock_guard<std::mutex> guard(m_lock);
  m_stop = stop;
  return stop;
}

StopFlag Uploader::stopFlag() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_stop;
}

void Uploader::setItem(std::shared_ptr<PostItem> item) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_item = std::move(item);
}

std::shared_ptr<PostItem> Uploader::getItem() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_item;
}

std::shared_ptr<Uploader> Uploader::getSelf() { return shared_from_this(); }

bool Uploader::stopRequested() const { return IsStopped(stopFlag()); }

bool Uploader::isStopped() const {
  DebugTrace::instance().trace("指针地址", AddressLow32(this));
  return stopRequested();
}

// A missing item, or a local length of zero or less, is refused as empty. A fileSizeLimit of zero
// or less means no configured limit, but maxFileSize always applies. Example: with limit 100 and
// maximum 1000, a 150-byte item is refused as too large; with limit 0 it passes.
bool Uploader::canPost() {
  const std::shared_ptr<PostItem> item = getItem();
  const int64_t size = item ? item->lenLoc : 0;
  if (size <= 0) {
    onPostError(kPostEmptyFile);
    return false;
  }
  const Settings& settings = Settings::instance();
  const int64_t limit = settings.fileSizeLimit();
  if ((limit > 0 && size > limit) || size > settings.maxFileSize()) {
    onPostError(kPostTooLarge);
    return false;
  }
  return true;
}

void Uploader::check() {
  // A new job gets a fresh stop flag before anything can report, so neither
  // a refusal nor the job is hidden by the stop of an earlier job, and the
  // threads of an earlier job keep their own (set) flag.
  const bool busy = m_working.load();
  // While busy, the running job's flag is kept: replacing it would leave stop() setting a flag
  // that the running threads never read.
  const StopFlag stop = busy ? stopFlag() : newJob();
  if (!canPost()) {
    refused(busy);
    return;
  }
  DebugTrace::instance().trace("working", static_cast<int>(busy));
  // A busy worker only re-checks the size; the running job goes on, and no second thread starts.
  if (busy) return;

  const std::shared_ptr<PostItem> item = getItem();
  std::shared_ptr<Uploader> self = getSelf();
  if (PathExists(item->pathLoc)) {
    DebugTrace::instance().trace("当前对象指针", AddressLow32(this));
    DebugTrace::instance().trace("当前对象ptr指针", AddressLow32(self.get()));
    // The thread captures self, the item, this job's flag and the algorithm name read now, so
    // later changes to the setting or to m_item do not reach it.
    startJob(
        "file checksum", item->id,
        [self, item, stop, algorithm = Settings::instance().cryptoType()] { hashThread(self, item, stop, algorithm); },
        [self, stop] {
          // After a throw, a failure is reported only while this job's own flag is clear, so a
          // stopped job stays silent.
          if (!stop->load()) self->onMd5Error(kMd5ChecksumFailed);
        });
    return;
  }
  LOG_DEBUG("本地文件不存在");
  DebugTrace::instance().trace("check error", WideToAnsi(item->pathLoc));
  onMd5Error(kMd5FileMissing);
  // No thread was started, so the job is ended here, which gives the worker back under the item's
  // identifier.
  endJob(item->id);
}

void Uploader::hashThread(std::shared_ptr<Uploader> worker, std::shared_ptr<PostItem> item,
                          StopFlag stop, std::string algorithm) {
  // An item whose recorded length is zero or less is never read and reports kMd5EmptyFile.
  const int64_t size = item->lenLoc;
  bool ok = false;
  if (size > 0) {
    FileHasher hasher;
    // A raw pointer is enough: worker keeps the object alive for as long as the stack-local hasher
    // can raise its signals.
    Uploader* w = worker.get();
    hasher.m_sigDone.connect([w](const std::string& digest) { w->onMd5Complete(digest); });
    hasher.m_sigProgress.connect([w](int percent, int, int64_t) { w->onMd5Process(percent); });
    // The hasher reads this job's flag, so stop() on the worker reaches the running calculation.
    hasher.m_stop = stop;
    ok = hasher.run(item->pathLoc, algorithm);
  }
  // A checksum that failed or ended short answers the page, unless it was
  // stopped.
  if ((size <= 0 || !ok) && !worker->isStopped() && !stop->load()) {
    worker->onMd5Error(size < 1 ? kMd5EmptyFile : kMd5ChecksumFailed);
  }
}

// Follows the same order as check. A throwing body, or a thread that cannot start, reports
// kPostProviderFailed, which onPostError drops once the flag is set.
void Uploader::post() {
  const bool busy = m_working.load();
  const StopFlag stop = busy ? stopFlag() : newJob();
  if (!canPost()) {
    refused(busy);
    return;
  }
  if (busy) return;

  const std::shared_ptr<PostItem> item = getItem();
  std::shared_ptr<Uploader> self = getSelf();
  startJob(
      "file upload", item->id, [self, item, stop] { uploadThread(self, item, stop); },
      [self] { self->onPostError(kPostProviderFailed); });
}

void Uploader::uploadThread(std::shared_ptr<Uploader> worker, std::shared_ptr<PostItem> item,
                            StopFlag stop) {
  DebugTrace::instance().write("启动上传线程");
  // The poster gets the item and this job's flag before post runs, so cancel and the flag both
  // apply to this upload.
  worker->m_poster->setItem(item);
  worker->m_poster->setStopFlag(stop);
  worker->m_poster->post();
}

void Uploader::startJob(const char* name, int32_t id, std::function<void()> job, std::function<void()> onThrow) {
  const std::shared_ptr<Uploader> self = getSelf();
  // Set before the thread exists, so a check or post arriving meanwhile sees the worker as busy;
  // endJob clears it.
  m_working = true;
  try {
    // id is captured now, so the guard gives the worker back under the identifier this job started
    // with.
    EngineThread::Start(name, [self, id, job = std::move(job), onThrow] {
      // Ends the job however its body ends; a throw then goes on to the
      // thread's guard, which traces it.
      struct JobEnd {
        Uploader& worker;
        int32_t id;
        ~JobEnd() { worker.endJob(id); }
      } end{*self, id};
      try {
        job();
      } catch (...) {
        CallQuietly(onThrow);
        throw;
      }
    });
  } catch (...) {
    // No thread: answered as a job that broke off at once.
    CallQuietly(onThrow);
    endJob(id);
  }
}

// Cleared before the give-back, so once TaskMgr lists the worker as idle, the next check or post
// does not see it as busy.
void Uploader::endJob(int32_t id) {
  m_working = false;
  try {
    giveBack(id);
  } catch (...) {
  }
}

// busy is the value read before canPost. Identifier 0 is used when there is no item, the same
// fallback the events use.
void Uploader::refused(bool busy) {
  // A worker that runs another job is given back by that job.
  if (busy) return;
  const std::shared_ptr<PostItem> item = getItem();
  endJob(item ? item->id : 0);
}

// The base worker always returns to the file-worker idle list.
void Uploader::giveBack(int32_t id) { TaskMgr::instance().releaseFileWorker(id, getSelf()); }

// On an idle worker this sets only the last job's flag. The next check or post makes a new one, so
// a stop does not carry over.
void Uploader::stop() {
  stopFlag()->store(true);
  m_poster->cancel();
}

// Refusals from canPost arrive here on the host's thread. They are sent because check and post
// gave the new job a clear flag first.
void Uploader::onPostError(uint32_t code) {
  const std::shared_ptr<PostItem> item = getItem();
  Json::Value event = makeEvent("post_error", item ? item->id : 0);
  event["value"] = Json::UInt(code);
  if (stopRequested()) return;
  TaskMgr::instance().sendEvent(event);
}

// Completion is not filtered by the stop flag. lenSvrFD is read once from the poster's atomic
// counter.
void Uploader::onPostComplete() {
  const std::shared_ptr<PostItem> item = getItem();
  Json::Value event = makeEvent("post_complete", item ? item->id : 0);
  event["lenSvrFD"] = Json::Int64(m_poster->m_lenSvrFD.load());
  TaskMgr::instance().sendEvent(event);
}

// The signal's count is unused; every figure is read back from the poster when the event is built.
void Uploader::onPostProcess(unsigned long) {
  const std::shared_ptr<PostItem> item = getItem();
  Json::Value event = makeEvent("post_process", item ? item->id : 0);
  event["percent"] = m_poster->getPercent();
  event["time"] = m_poster->getTime();
  event["lenSvr"] = Json::Int64(m_poster->getLenSvr());
  event["lenPost"] = m_poster->getLenPost();
  event["speed"] = m_poster->getSpeed();
  if (stopRequested()) return;
  TaskMgr::instance().sendEvent(event);
}

void Uploader::onMd5Process(int percent) {
  const std::shared_ptr<PostItem> item = getItem();
  Json::Value event = makeEvent("md5_process", item ? item->id : 0);
  // The percent travels as text with a sign: 42 becomes "42%".
  event["percent"] = IntToString(percent) + "%";
  const bool stopped = stopRequested();
  LOG_DEBUG("停止状态：" << (stopped ? 1 : 0));
  if (stopped) return;
  TaskMgr::instance().sendEvent(event);
}

// Sent unfiltered and as a decimal string. The stop checks are made by the callers in hashThread
// and in check's onThrow.
void Uploader::onMd5Error(int code) {
  const std::shared_ptr<PostItem> item = getItem();
  Json::Value event = makeEvent("md5_error", item ? item->id : 0);
  event["value"] = IntToString(code);
  TaskMgr::instance().sendEvent(event);
}

// Sent unfiltered, straight from the hasher's done signal.
void Uploader::onMd5Complete(std::string digest) {
  const std::shared_ptr<PostItem> item = getItem();
  Json::Value event = makeEvent("md5_complete", item ? item->id : 0);
  event["md5"] = digest;
  TaskMgr::instance().sendEvent(event);
}
