/*
 * Runs the folder worker's two jobs, checksum and upload, each on its own thread. Checksum: one
 * thread per file, at most three at once; an EventPool of five events wakes the folder's thread
 * when a file ends, and the pool's release signal starts the next file. Each file thread reports
 * through a shared FolderCheck, which holds that check's id, size, byte counter and stop flag.
 * Upload: the files go one after another through the single cloud poster, whose per-file signals
 * are reconnected for each file. beginFolderJob must decide that a job may start before either
 * thread is launched.
 */
#include "component/FdUploader.h"

#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "src/Biz/DebugTrace.h"
#include "src/Biz/Log.h"
#include "Network/CloudPoster.h"
#include "Network/INetPoster.h"
#include "src/cloud/SpeedResult.h"
#include "component/ErrorCodes.h"
#include "component/FileHasher.h"
#include "component/ItemProgress.h"
#include "component/PostItem.h"
#include "component/PostItemFd.h"
#include "component/Settings.h"
#include "component/TaskMgr.h"
#include "foundation/EngineThread.h"
#include "foundation/FileUtil.h"
#include "foundation/StringUtil.h"

namespace {

// "%.2f" of a single-precision percent, then "%".
std::string FolderPercentText(int64_t done, int64_t total) {
  // The ratio is computed in double, then narrowed to float before formatting; a total of zero or
  // less gives "0.00%". Example: done 1, total 3 gives 33.333…, shown as "33.33%".
  const float value = total > 0 ? static_cast<float>(static_cast<double>(done) / static_cast<double>(total) * 100.0)
                                : 0.0f;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f%%", static_cast<double>(value));
  return text;
}

}  // namespace

// --- EventSet, EventPool, HashDispatcher -------------------------------------

void EventSet::set(int index) {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_signalled[index] = true;
  }
  // Notifying after the guard is released lets a woken waiter take the mutex at once. The flag
  // stays set until reset(), so a set that comes before the wait is not lost.
  m_cond.notify_all();
}

void EventSet::reset(int index) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_signalled[index] = false;
}

int EventSet::waitAny(int ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The predicate also guards against spurious wakeups.
  auto anySet = [this] { return std::find(std::begin(m_signalled), std::end(m_signalled), true) != std::end(m_signalled); };
  if (ms < 0) {
    m_cond.wait(lock, anySet);
  } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(ms), anySet)) {
    return -1;
  }
  // Returns the lowest set index. Example: with 1 and 3 set it returns 1, and 3 stays set, so the
  // next wait returns 3 at once.
  return static_cast<int>(std::find(std::begin(m_signalled), std::end(m_signalled), true) - std::begin(m_signalled));
}

// All five items share one EventSet and start idle in index order 0 to 4.
EventPool::EventPool() : m_events(std::make_shared<EventSet>()) {
  for (int32_t i = 0; i < EventSet::kCount; ++i) {
    auto item = std::make_shared<event_item>();
    item->events = m_events;
    item->index = i;
    m_items[i] = item;
    m_idle.push_back(item);
  }
}

EventPool::~EventPool() = default;

unsigned long EventPool::wait(int ms) {
  const int index = m_events->waitAny(ms);
  if (index < 0) return Brevak::Threading::WAIT_TIMEOUT;
  // The release must come before the signal: it resets the event and returns it to the idle list,
  // so the dispatcher's acquire() can reuse it.
  release(index);
  m_sigReleased();
  return Brevak::Threading::WAIT_OBJECT_0 + static_cast<unsigned long>(index);
}

std::shared_ptr<event_item> EventPool::acquire() {
  // Null when every event is busy; the dispatcher then starts nothing.
  if (m_idle.empty()) return nullptr;
  std::shared_ptr<event_item> item = m_idle.front();
  m_idle.pop_front();
  return item;
}

void EventPool::release(int32_t index) {
  const auto it = m_items.find(index);
  // An unknown index is ignored.
  if (it == m_items.end()) return;
  m_events->reset(index);
  m_idle.push_back(it->second);
}

// True only when all five events are back in the idle list, that is, every started file thread has
// signalled and been released.
bool EventPool::allIdle() const { return m_idle.size() == static_cast<size_t>(EventSet::kCount); }

void HashDispatcher::operator()() {
  // A stopped check starts no more files.
  if (*position == *end || check->stop->load()) return;
  // With no idle event the position is left as is, so the file waits for a later release.
  const std::shared_ptr<event_item> item = pool->acquire();
  if (!item) return;
  // The file is copied before the shared position moves on.
  const std::shared_ptr<PostItem> file = **position;
  ++*position;
  try {
    // The file thread holds the worker and its event; the event stays valid
    // after the pool is gone.
    EngineThread::Start("folder file checksum",
                        [worker = worker, file, item, check = check] { worker->hashFile(file, item, check); });
  } catch (...) {
    // No thread: the file gets no checksum, and the wait loop goes on.
    item->set();
  }
}

// --- FdUploader -----------------------------------------------------------------

FdUploader::FdUploader() { setFolderPoster(std::make_shared<CloudPoster>()); }

void FdUploader::setFolderPoster(const std::shared_ptr<CloudPoster>& poster) {
  // Both handlers capture this; the destructor calls disconnect_all().
  track(poster->m_sigError.connect([this](uint32_t code) { onPostError(code); }));
  track(poster->m_sigFinished.connect([this] { onPosterFinished(); }));
  // The earlier poster goes with its connections.
  m_poster = poster;
}

FdUploader::~FdUploader() { disconnect_all(); }

std::shared_ptr<PostItemFd> FdUploader::folder() const {
  // Null when there is no item or it is not a PostItemFd.
  return std::dynamic_pointer_cast<PostItemFd>(getItem());
}

int32_t FdUploader::folderId() const {
  const std::shared_ptr<PostItem> item = getItem();
  return item ? item->id : 0;
}

std::shared_ptr<PostItemFd> FdUploader::beginFolderJob(StopFlag& stop) {
  const bool busy = m_working.load();
  // While a job runs, stop receives that job's flag instead of a new job's.
  stop = busy ? stopFlag() : newJob();
  // A refusal reaches onPostError, which raises no event.
  if (!canPost()) {
    refused(busy);
    return nullptr;
  }
  // When busy, nothing new starts, even after canPost() allows it.
  if (busy) return nullptr;

  std::shared_ptr<PostItemFd> folder = this->folder();
  if (folder && PathExists(folder->pathLoc)) return folder;
  LOG_DEBUG("文件夹不存在");
  DebugTrace::instance().trace("check error", folder ? WideToAnsi(folder->pathLoc) : std::string());
  // onMd5Error is empty in this class, so the missing folder only ends the job.
  onMd5Error(kMd5FileMissing);
  endJob(folderId());
  return nullptr;
}

void FdUploader::giveBack(int32_t id) { TaskMgr::instance().releaseFolderWorker(id, getSelf()); }

void FdUploader::check() {
  DebugTrace::instance().write("开始计算文件夹");
  LOG_DEBUG("开始计算文件夹");
  StopFlag stop;
  const std::shared_ptr<PostItemFd> folder = beginFolderJob(stop);
  if (!folder) return;
  const auto self = std::static_pointer_cast<FdUploader>(getSelf());
  DebugTrace::instance().trace("当前对象指针", AddressLow32(this));
  DebugTrace::instance().trace("当前对象ptr指针", AddressLow32(self.get()));
  auto job = std::make_shared<FolderCheck>();
  job->folderId = folder->id;
  job->folderLen = folder->lenLoc;
  job->stop = stop;
  // Read once, so every file of this check uses the same algorithm.
  job->algorithm = Settings::instance().cryptoType();
  startJob(
      "folder checksum", folder->id, [self, folder, job] { hashFolderThread(self, folder, job); },
      // File threads that may still run must stay silent once the worker is
      // given back.
      [stop] { stop->store(true); });
}

void FdUploader::hashFolderThread(std::shared_ptr<FdUploader> worker, std::shared_ptr<PostItemFd> folder,
                                  std::shared_ptr<FolderCheck> check) {
  const StopFlag& stop = check->stop;
  HashDispatcher::Position position = folder->files.cbegin();
  const HashDispatcher::Position end = folder->files.cend();
  EventPool pool;
  // This copy runs on each release; the one below seeds the first files. Both point at this
  // thread's locals, so dispatch stays on this thread.
  pool.m_sigReleased.connect(HashDispatcher{&position, &end, &pool, worker, check});
  HashDispatcher dispatch{&position, &end, &pool, worker, check};
  // Each release starts at most one file, so no more than three run at once. Example: with 10
  // files, three start, and each one that ends starts the next, until position reaches end and all
  // events are idle.
  const size_t first = std::min<size_t>(3, folder->files.size());
  for (size_t i = 0; i < first; ++i) dispatch();
  // Once stopped, the dispatcher starts nothing more, and the loop exits at the next wake.
  while ((position != end || !pool.allIdle()) && !stop->load()) {
    pool.wait(Brevak::Threading::INFINITE);
  }
  // A stopped check raises no folder completion.
  if (!stop->load()) worker->onFolderMd5Complete();
  // A stopped check still waits for the file threads it started: they see
  // the flag at their next step, and until the last has ended the job runs
  // (the task manager counts it, and a host that unloads waits for it).
  while (!pool.allIdle()) pool.wait(Brevak::Threading::INFINITE);
}

void FdUploader::hashFile(std::shared_ptr<PostItem> file, std::shared_ptr<event_item> item,
                          std::shared_ptr<FolderCheck> check) {
  // The folder's checksum thread waits for this event however the run ends.
  struct Done {
    const event_item& item;
    // Runs on every return, including the early return for an empty file.
    ~Done() { item.set(); }
  } done{*item};
  const std::string path = WideToAnsi(file->pathLoc);
  LOG_DEBUG("开始扫描文件:" << path);
  DebugTrace::instance().trace("开始扫描文件", path);
  // A file with no bytes gets neither a digest nor any event.
  if (file->lenLoc < 1) {
    isStopped();
    return;
  }
  FileHasher hasher;
  // Reports of this check only, whatever the worker does meanwhile.
  hasher.m_sigDone.connect(
      [this, file, &check = *check](const std::string& digest) { onFileMd5Complete(check, file, digest); });
  hasher.m_sigProgress.connect(
      [this, &check = *check](int, int stepBytes, int64_t) { onFileMd5Process(check, stepBytes); });
  // The hasher shares the check's stop flag, so stopping the check ends its read loop.
  hasher.m_stop = check->stop;
  if (!hasher.run(file->pathLoc, check->algorithm)) isStopped();
}

void FdUploader::onFileMd5Process(FolderCheck& check, int stepBytes) {
  // fetch_add returns the earlier total, so adding stepBytes gives the total including this step.
  // Example: 1,000 earlier plus 500 makes 1,500; with folderLen 3,000 that reads "50.00%". Up to
  // three threads add to this counter.
  const int64_t hashed = check.hashedBytes.fetch_add(stepBytes) + stepBytes;
  Json::Value event = makeEvent("md5_process", check.folderId);
  event["percent"] = FolderPercentText(hashed, check.folderLen);
  const bool stopped = check.stop->load();
  LOG_DEBUG("停止状态：" << (stopped ? 1 : 0));
  // The counter keeps counting after a stop; only the event is dropped.
  if (stopped) return;
  TaskMgr::instance().sendEvent(event);
}

void FdUploader::onFileMd5Complete(const FolderCheck& check, std::shared_ptr<PostItem> file,
                                   const std::string& digest) {
  // Uses the check's own folder id, not the worker's current item.
  Json::Value event = makeEvent("md5_complete", check.folderId);
  event["id_f"] = file->id;
  event["md5"] = digest;
  event["all"] = false;
  TaskMgr::instance().sendEvent(event);
}

void FdUploader::onFolderMd5Complete() {
  // Uses the worker's current folder; this is only called after an unstopped check.
  Json::Value event = makeEvent("md5_complete", folderId());
  event["all"] = true;
  TaskMgr::instance().sendEvent(event);
}

void FdUploader::onMd5Error(int) {}

void FdUploader::post() {
  DebugTrace::instance().write("开始上传文件列表");
  LOG_DEBUG("开始上传文件列表");
  StopFlag stop;
  const std::shared_ptr<PostItemFd> folder = beginFolderJob(stop);
  if (!folder) return;
  // Cleared before the thread starts, so a failure in a previous upload does not mark this one.
  m_hasError = false;
  const auto self = std::static_pointer_cast<FdUploader>(getSelf());
  // A folder upload that breaks off is answered as one with a failed file.
  startJob(
      "folder upload", folder->id, [self, folder, stop] { uploadFolderThread(self, folder, stop); },
      [self, stop] {
        if (!stop->load()) self->onFolderError();
      });
}

void FdUploader::uploadFolderThread(std::shared_ptr<FdUploader> worker, std::shared_ptr<PostItemFd> folder,
                                    StopFlag stop) {
  FdUploader* w = worker.get();
  // The counters go into the folder's final "post_complete".
  w->m_completes = 0;
  w->m_errors = 0;
  // Counts only files sent to the poster. Example: for [complete, A, B], A gets 1, B gets 2, and
  // fileCount is 3.
  int fileIndex = 1;
  const int fileCount = static_cast<int>(folder->files.size());
  const auto poster = std::static_pointer_cast<CloudPoster>(w->m_poster);
  // The poster's folder counters start from the folder record, also for
  // files that are skipped as complete before any upload.
  {
    std::lock_guard<std::mutex> guard(w->m_folderLock);
    poster->m_lenSvrFD = folder->folderLenSvr;
    poster->m_lenPostFD = folder->folderLenSvr;
  }
  std::vector<boost::signals2::scoped_connection> perFile;
  for (const std::shared_ptr<PostItem>& file : folder->files) {
    if (file->complete) {
      // A file that is already complete is reported right away and counts in m_completes.
      w->onFileComplete(file);
      continue;
    }
    // Only the current file's handlers are connected while it uploads.
    perFile.clear();
    perFile.emplace_back(poster->m_sigComplete.connect([w, file] { w->onFileComplete(file); }));
    perFile.emplace_back(poster->m_sigCloudProgress.connect(
        [w, file, fileIndex, fileCount](std::shared_ptr<cloud::SpeedResult> progress) {
          w->onCloudProgress(progress, file, fileIndex, fileCount);
        }));
    // Incremented after the lambda has captured the current value.
    fileIndex += 1;
    perFile.emplace_back(poster->m_sigPartComplete.connect(
        [w](std::shared_ptr<cloud::SpeedResult> progress) { w->onCloudPart(progress); }));
    {
      std::lock_guard<std::mutex> guard(w->m_folderLock);
      file->folderLenSvr = folder->folderLenSvr;
    }
    poster->setItem(file);
    poster->setStopFlag(stop);
    // Reset before post(), so a finished signal left from an earlier file cannot count for this
    // one.
    w->m_fileDone.reset();
    try {
      poster->post();
    } catch (...) {
      // A file whose upload broke off counts as failed.
      w->onPostError(kPostProviderFailed);
    }
    // The upload runs inside post(), which emits the finished signal
    // before it returns; waiting without a limit could only hang the
    // folder on a poster that broke off, so the wait does not block.
    w->m_fileDone.wait(0);
    // A stop ends the loop after the current file.
    if (stop->load()) break;
  }
  // Disconnects the last file's handlers before any folder event is sent.
  perFile.clear();
  // A stopped upload raises no folder event.
  if (stop->load()) return;
  // The folder's last file has ended: the page learns how the folder ended,
  // also when a file failed (the failed file itself raises nothing).
  if (w->m_hasError)
    w->onFolderError();
  else
    w->onFolderComplete();
}

void FdUploader::onPostError(uint32_t) {
  // The code is ignored and no event is raised; the folder's outcome is reported once, at the end.
  m_errors += 1;
  m_hasError = true;
}

void FdUploader::onPosterFinished() { m_fileDone.set(); }

int64_t FdUploader::syncFolderLenSvr() {
  // The poster's counter is read atomically, and the copy on the folder record is written under
  // m_folderLock.
  const int64_t lenSvrFD = m_poster->m_lenSvrFD.load();
  const std::shared_ptr<PostItem> folder = getItem();
  std::lock_guard<std::mutex> guard(m_folderLock);
  if (folder) folder->folderLenSvr = lenSvrFD;
  return lenSvrFD;
}

void FdUploader::onFileComplete(std::shared_ptr<PostItem> file) {
  // Counts skipped complete files as well as uploaded ones.
  m_completes += 1;
  const int64_t lenSvrFD = syncFolderLenSvr();
  Json::Value event = makeEvent("post_complete", folderId());
  event["id_f"] = file->id;
  event["lenSvrFD"] = Json::Int64(lenSvrFD);
  event["all"] = false;
  TaskMgr::instance().sendEvent(event);
}

void FdUploader::onFolderComplete() {
  Json::Value event = makeEvent("post_complete", folderId());
  event["lenSvrFD"] = Json::Int64(m_poster->m_lenSvrFD.load());
  event["all"] = true;
  event["completes"] = m_completes.load();
  event["errors"] = m_errors.load();
  TaskMgr::instance().sendEvent(event);
}

void FdUploader::onFolderError() {
  Json::Value event = makeEvent("post_error", folderId());
  event["value"] = Json::UInt(kPostProviderFailed);
  // The event is built first but dropped while a stop is requested.
  if (stopRequested()) return;
  TaskMgr::instance().sendEvent(event);
}

void FdUploader::onCloudProgress(std::shared_ptr<cloud::SpeedResult> progress, std::shared_ptr<PostItem> file,
                                 int fileIndex, int fileCount) {
  const int64_t lenSvrFD = syncFolderLenSvr();
  sendFileProcess(file, ItemProgress::of(*progress), lenSvrFD, fileIndex, fileCount);
}

void FdUploader::onCloudPart(std::shared_ptr<cloud::SpeedResult> progress) {
  Json::Value event = makeEvent("post_part", folderId());
  ItemProgress::of(*progress).addTo(event);
  // Adds the folder totals taken from the poster.
  AddFolderProgress(event, *m_poster);
  if (stopRequested()) return;
  TaskMgr::instance().sendEvent(event);
}

void FdUploader::onFolderProcess(unsigned long, std::shared_ptr<PostItem> file, int fileIndex, int fileCount) {
  const int64_t lenSvrFD = syncFolderLenSvr();
  // Progress is read from the poster itself; the first argument is unused.
  sendFileProcess(file, ItemProgress::of(*m_poster), lenSvrFD, fileIndex, fileCount);
}

void FdUploader::sendFileProcess(const std::shared_ptr<PostItem>& file, const ItemProgress& progress,
                                 int64_t lenSvrFD, int fileIndex, int fileCount) {
  Json::Value event = makeEvent("post_process", folderId());
  event["id_f"] = file->id;
  progress.addTo(event);
  event["lenSvrFD"] = Json::Int64(lenSvrFD);
  // The folder-wide figures come from the poster's folder counters, which were set from the folder
  // record when the upload began.
  event["lenPostFD"] = m_poster->getLenPostFD();
  event["timeFD"] = m_poster->getTimeFD();
  event["percentFD"] = m_poster->getPercentFD();
  event["fileIndex"] = fileIndex;
  event["fileCount"] = fileCount;
  if (stopRequested()) return;
  TaskMgr::instance().sendEvent(event);
}
