#include "component/TaskMgr.h"

#include <algorithm>

#include "src/Biz/DebugTrace.h"
#include "component/FdUploader.h"
#include "component/PostItem.h"
#include "component/PostItemFd.h"
#include "component/Skyhaul.h"
#include "component/Uploader.h"
#include "foundation/EngineThread.h"

TaskMgr& TaskMgr::instance() {
  // Never destroyed: detached worker threads may still release themselves
  // or raise events while the process exits.
  static TaskMgr* const mgr = new TaskMgr();
  return *mgr;
}

void TaskMgr::checkFile(std::shared_ptr<PostItem> item) {
  DebugTrace::instance().trace("工作者ID", static_cast<unsigned int>(item->id));
  const std::shared_ptr<Uploader> worker = getFileWorker();
  worker->setItem(item);
  start(item->id, worker, false);
}

void TaskMgr::checkFolder(std::shared_ptr<PostItemFd> folder) {
  const std::shared_ptr<Uploader> worker = getFolderWorker();
  worker->setItem(folder);
  start(folder->id, worker, false);
}

void TaskMgr::postFile(std::shared_ptr<PostItem> item) {
  const std::shared_ptr<Uploader> worker = getFileWorker();
  worker->setItem(item);
  start(item->id, worker, true);
}

void TaskMgr::postFolder(std::shared_ptr<PostItemFd> folder) {
  const std::shared_ptr<Uploader> worker = getFolderWorker();
  worker->setItem(folder);
  start(folder->id, worker, true);
}

void TaskMgr::start(int32_t id, const std::shared_ptr<Uploader>& worker, bool upload) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Never replaces: an identifier that already runs keeps its worker in
    // the map; the new one is still found by stop() through m_running.
    m_workers.emplace(id, worker);
    m_running.emplace_back(id, worker);
  }
  // Outside the lock: a check that finds no file releases the worker on
  // this thread before it returns.
  if (upload) {
    worker->post();
  } else {
    worker->check();
  }
  // A job that did not start (refused, or no thread) has released itself
  // already; one that already ended has left the running list through its
  // release. Either way it is not running any more.
  if (!worker->isWorking()) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = std::find(m_running.begin(), m_running.end(), std::make_pair(id, worker));
    if (it != m_running.end()) m_running.erase(it);
  }
}

void TaskMgr::stop(int32_t id) {
  DebugTrace::instance().trace("TaskMgr::stop-id", static_cast<unsigned int>(id));
  std::vector<std::shared_ptr<Uploader>> workers;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto mapped = m_workers.find(id);
    if (mapped != m_workers.end()) workers.push_back(mapped->second);
    for (const auto& job : m_running) {
      if (job.first == id && std::find(workers.begin(), workers.end(), job.second) == workers.end()) {
        workers.push_back(job.second);
      }
    }
  }
  if (workers.empty()) {
    DebugTrace::instance().write("未找到工作者");
    return;
  }
  DebugTrace::instance().write("找到工作者");
  for (const auto& worker : workers) worker->stop();
}

void TaskMgr::stopAll() {
  std::vector<std::shared_ptr<Uploader>> workers;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& job : m_running) workers.push_back(job.second);
    for (const auto& mapped : m_workers) workers.push_back(mapped.second);
  }
  std::sort(workers.begin(), workers.end());
  workers.erase(std::unique(workers.begin(), workers.end()), workers.end());
  // Outside the lock, as stop() does: a stop may cancel a running request.
  for (const auto& worker : workers) worker->stop();
}

bool TaskMgr::quiesce(std::chrono::milliseconds timeout) {
  stopAll();
  return EngineThread::WaitIdle(timeout);
}

std::shared_ptr<Uploader> TaskMgr::find(int32_t id) {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto it = m_workers.find(id);
  return it == m_workers.end() ? nullptr : it->second;
}

std::shared_ptr<Uploader> TaskMgr::getFileWorker() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_idleFileWorkers.empty()) {
      std::shared_ptr<Uploader> worker = m_idleFileWorkers.front();
      m_idleFileWorkers.pop_front();
      return worker;
    }
  }
  // A new cloud file worker.
  return std::make_shared<Skyhaul>();
}

std::shared_ptr<Uploader> TaskMgr::getFolderWorker() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_idleFolderWorkers.empty()) {
      DebugTrace::instance().write("找到空闲工作者(文件夹)");
      std::shared_ptr<Uploader> worker = m_idleFolderWorkers.front();
      m_idleFolderWorkers.pop_front();
      return worker;
    }
  }
  DebugTrace::instance().write("未找到空闲工作者(文件夹)");
  return std::make_shared<FdUploader>();
}

void TaskMgr::releaseFileWorker(int32_t id, std::shared_ptr<Uploader> worker) {
  release(id, worker, m_idleFileWorkers);
}

void TaskMgr::releaseFolderWorker(int32_t id, std::shared_ptr<Uploader> worker) {
  release(id, worker, m_idleFolderWorkers);
}

void TaskMgr::release(int32_t id, const std::shared_ptr<Uploader>& worker,
                      std::list<std::shared_ptr<Uploader>>& idle) {
  // A stale worker whose entry goes here is freed after the lock is left.
  std::shared_ptr<Uploader> unmapped;
  std::lock_guard<std::mutex> guard(m_lock);
  const auto mapped = m_workers.find(id);
  if (mapped != m_workers.end()) {
    unmapped = std::move(mapped->second);
    m_workers.erase(mapped);
  }
  const auto it = std::find(m_running.begin(), m_running.end(), std::make_pair(id, worker));
  if (it != m_running.end()) m_running.erase(it);
  // Listed once only, so one worker never runs two jobs at once.
  if (worker && std::find(idle.begin(), idle.end(), worker) == idle.end()) idle.push_back(worker);
}

void TaskMgr::sendEvent(Json::Value& event) {
  std::shared_ptr<const EventSink> sink;
  {
    std::lock_guard<std::mutex> guard(m_sinkLock);
    sink = m_eventSink;
  }
  // No host bound yet (or any more): the event is dropped.
  if (!sink || !*sink) return;
  try {
    (*sink)(event);
  } catch (...) {
    // A failed delivery loses this event only.
  }
}

void TaskMgr::setEventSink(EventSink sink) {
  std::shared_ptr<const EventSink> bound;
  if (sink) bound = std::make_shared<const EventSink>(std::move(sink));
  std::lock_guard<std::mutex> guard(m_sinkLock);
  m_eventSink = std::move(bound);
}

size_t TaskMgr::idleFileWorkers() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_idleFileWorkers.size();
}

size_t TaskMgr::idleFolderWorkers() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_idleFolderWorkers.size();
}

size_t TaskMgr::mappedWorkers() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_workers.size();
}

size_t TaskMgr::runningJobs() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_running.size();
}
