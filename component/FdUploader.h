#pragma once
// The folder worker: "check_folder" checksums every file of a folder, at most
// three at a time; "post_folder" uploads the files one after another through
// the cloud poster. Events carry the folder's "id" and, for a file's event,
// the file's id as "id_f". check() and post() run on the host's thread; the
// folder's checksum thread dispatches the file threads through an EventPool;
// the upload thread waits for the poster's finished signal after each file.
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "component/Uploader.h"
#include "platform/EventHandler.h"

class CloudPoster;
struct ItemProgress;
class PostItem;
class PostItemFd;
namespace cloud {
class SpeedResult;
}

// Five manual-reset events of one folder check. Shared by the pool and its
// items, so a file thread that outlives the pool still signals a valid
// event.
class EventSet {
 public:
  static constexpr int kCount = 5;
  void set(int index);
  void reset(int index);
  // Waits until any event is set: its index, or -1 after ms milliseconds
  // (a negative ms waits without limit).
  int waitAny(int ms);

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_signalled[kCount] = {false, false, false, false, false};
};

// One event of the pool, handed to a file thread, which sets it when done.
struct event_item {
  std::shared_ptr<EventSet> events;
  int32_t index = 0;
  void set() const { events->set(index); }
};

// The pool of the folder's checksum thread; only that thread touches its
// lists, so they need no lock.
class EventPool {
 public:
  EventPool();
  ~EventPool();
  EventPool(const EventPool&) = delete;
  EventPool& operator=(const EventPool&) = delete;

  // Waits for a finished file: releases its event, raises m_sigReleased
  // (the dispatcher starts the next file) and returns WAIT_OBJECT_0 + its
  // index; WAIT_TIMEOUT after ms milliseconds.
  unsigned long wait(int ms);
  // The first idle event (one is always idle: at most three are busy).
  std::shared_ptr<event_item> acquire();
  void release(int32_t index);
  bool allIdle() const;

  boost::signals2::signal<void()> m_sigReleased;

 private:
  std::shared_ptr<EventSet> m_events;
  std::unordered_map<int32_t, std::shared_ptr<event_item>> m_items;
  std::list<std::shared_ptr<event_item>> m_idle;
};

class FdUploader;

// One folder check as its file threads see it: the check's own folder id,
// folder size, byte counter, stop flag and checksum name. A file thread
// reports with these, never with the worker's current item or flag, so one
// that outlives its check cannot report into a later job of the worker.
struct FolderCheck {
  int32_t folderId = 0;
  int64_t folderLen = 0;
  std::atomic<int64_t> hashedBytes{0};
  StopFlag stop;
  std::string algorithm;
};

// Starts the checksum thread of the next file, if any and the check was not
// stopped. Runs on the folder's checksum thread.
struct HashDispatcher {
  using Position = std::vector<std::shared_ptr<PostItem>>::const_iterator;
  Position* position;
  const Position* end;
  EventPool* pool;
  std::shared_ptr<FdUploader> worker;
  std::shared_ptr<FolderCheck> check;
  void operator()();
};

class FdUploader : public Uploader {
 public:
  // Make with std::make_shared only.
  FdUploader();
  ~FdUploader() override;

  void check() override;
  void post() override;

  void onPostError(uint32_t code) override;
  // A folder raises no "md5_error".
  void onMd5Error(int code) override;

  virtual void onFolderProcess(unsigned long ignored, std::shared_ptr<PostItem> file, int fileIndex,
                               int fileCount);
  virtual void onFileComplete(std::shared_ptr<PostItem> file);
  virtual void onFolderComplete();
  // The folder's "post_error" 0: its upload ended, unstopped, with a file
  // that failed (or broke off).
  void onFolderError();
  virtual void onReserved() {}
  virtual void onFolderMd5Complete();

  // Checksum handlers (file threads), for the check they belong to.
  void onFileMd5Process(FolderCheck& check, int stepBytes);
  void onFileMd5Complete(const FolderCheck& check, std::shared_ptr<PostItem> file, const std::string& digest);
  // Upload handlers (upload thread or HTTP callback thread).
  void onCloudProgress(std::shared_ptr<cloud::SpeedResult> progress, std::shared_ptr<PostItem> file,
                       int fileIndex, int fileCount);
  void onCloudPart(std::shared_ptr<cloud::SpeedResult> progress);
  void onPosterFinished();

  // One file's checksum thread; signals its event when done.
  void hashFile(std::shared_ptr<PostItem> file, std::shared_ptr<event_item> item,
                std::shared_ptr<FolderCheck> check);

 protected:
  static void hashFolderThread(std::shared_ptr<FdUploader> worker, std::shared_ptr<PostItemFd> folder,
                               std::shared_ptr<FolderCheck> check);
  static void uploadFolderThread(std::shared_ptr<FdUploader> worker, std::shared_ptr<PostItemFd> folder,
                                 StopFlag stop);

  // The start shared by check() and post(): the job's stop flag (into stop),
  // the size precondition and the folder. The folder when the job may
  // start; null when it may not (busy, refused, or no folder, which is
  // answered and the worker given back).
  std::shared_ptr<PostItemFd> beginFolderJob(StopFlag& stop);
  // Folder workers go back to the idle folder workers.
  void giveBack(int32_t id) override;
  // "post_process" of one file of the folder; dropped while the job is
  // stopped.
  void sendFileProcess(const std::shared_ptr<PostItem>& file, const ItemProgress& progress, int64_t lenSvrFD,
                       int fileIndex, int fileCount);

  // Makes poster the folder's poster: its error and finished signals are
  // wired to this worker; the per-file signals are wired by each upload.
  void setFolderPoster(const std::shared_ptr<CloudPoster>& poster);
  std::shared_ptr<PostItemFd> folder() const;
  // The folder's folderLenSvr = the poster's folder counter; returns it.
  int64_t syncFolderLenSvr();
  // Folder "id" of the events.
  int32_t folderId() const;

  Brevak::Threading::EventHandler m_fileDone;
  std::atomic<bool> m_hasError{false};
  std::atomic<int32_t> m_completes{0};
  std::atomic<int32_t> m_errors{0};
  // The folder record's folderLenSvr and its files' copies, written on the
  // upload thread and the HTTP callback thread.
  std::mutex m_folderLock;
};
