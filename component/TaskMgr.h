#pragma once
// The engine's entry point for the hosts: maps the page's item identifiers
// to workers, reuses idle workers, starts a worker's check or upload, stops
// the work of an identifier, and forwards every engine event to the host
// through one event sink. The command operations run on the host's thread;
// release and sendEvent on any thread. The map and the idle lists share one
// mutex, never held while a worker's check, post or stop runs.
#include <json/value.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

class PostItem;
class PostItemFd;
class Uploader;

class TaskMgr {
 public:
  using EventSink = std::function<void(Json::Value&)>;

  static TaskMgr& instance();

  void checkFile(std::shared_ptr<PostItem> item);
  void checkFolder(std::shared_ptr<PostItemFd> folder);
  void postFile(std::shared_ptr<PostItem> item);
  void postFolder(std::shared_ptr<PostItemFd> folder);
  // Stops every worker running for the identifier (and the one mapped to
  // it), not only the mapped one.
  void stop(int32_t id);

  // Stops every running job. Host's thread.
  void stopAll();
  // For a host about to unload the engine's code: stops every job, then
  // waits until no engine thread runs (checksum and upload threads, the
  // file threads of folder checks included). False when timeout passed
  // first. The host starts no job meanwhile, and never calls it from an
  // engine thread or while holding what the event sink waits for.
  bool quiesce(std::chrono::milliseconds timeout);

  // The worker mapped to the identifier; empty when there is none.
  std::shared_ptr<Uploader> find(int32_t id);
  std::shared_ptr<Uploader> getFileWorker();
  std::shared_ptr<Uploader> getFolderWorker();
  // Called by a worker when its run ends: unmaps the identifier and lists
  // the worker as idle.
  void releaseFileWorker(int32_t id, std::shared_ptr<Uploader> worker);
  void releaseFolderWorker(int32_t id, std::shared_ptr<Uploader> worker);

  // Hands one event to the host's sink; dropped when no sink is bound.
  // Any thread; the host serialises delivery.
  void sendEvent(Json::Value& event);
  // Binds (or, with an empty function, unbinds) the host's send function;
  // a later binding replaces the earlier one. Safe against events raised
  // meanwhile: a call that already started finishes with the old sink.
  void setEventSink(EventSink sink);

  // For tests: the number of idle workers of each kind, and of running
  // jobs (a job runs until the last of its threads has ended).
  size_t idleFileWorkers();
  size_t idleFolderWorkers();
  size_t runningJobs();
  // For tests: the number of identifiers mapped to a worker.
  size_t mappedWorkers();

 private:
  TaskMgr() = default;
  TaskMgr(const TaskMgr&) = delete;
  TaskMgr& operator=(const TaskMgr&) = delete;

  // Maps and starts: the common part of the four command operations.
  void start(int32_t id, const std::shared_ptr<Uploader>& worker, bool upload);
  void release(int32_t id, const std::shared_ptr<Uploader>& worker,
               std::list<std::shared_ptr<Uploader>>& idle);

  std::mutex m_lock;  // m_workers, m_running and both idle lists
  std::unordered_map<int32_t, std::shared_ptr<Uploader>> m_workers;
  // Every job started and not yet released, by identifier: more than one
  // worker can run for one identifier (an upload while its checksum runs).
  std::vector<std::pair<int32_t, std::shared_ptr<Uploader>>> m_running;
  std::list<std::shared_ptr<Uploader>> m_idleFileWorkers;
  std::list<std::shared_ptr<Uploader>> m_idleFolderWorkers;

  std::mutex m_sinkLock;
  std::shared_ptr<const EventSink> m_eventSink;
};
