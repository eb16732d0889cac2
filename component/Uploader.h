#pragma once
// The file worker base: checks (checksums) or uploads one item. It owns the
// item, the stop flag of the current job and a poster, starts one engine
// thread per job, turns the reports of its checksum calculator and poster
// into the page's events and gives itself back to the task manager when a
// job ends. check(), post() and stop() run on the host's thread; the event
// operations on the job's threads (and the host's, for refusals).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/StopFlag.h"
#include "platform/sigslot.h"

class PostItem;
class INetPoster;
namespace Json {
class Value;
}

class Uploader : public sigslot::has_slots<sigslot::multi_threaded_local>,
                 public std::enable_shared_from_this<Uploader> {
 public:
  // Make with std::make_shared only (the jobs take shared references).
  // Its poster posts to the page's web server (Network/INetPoster.h); the
  // derived workers replace it with the cloud poster.
  Uploader();
  ~Uploader() override;

  // Start a job for the item given with setItem (host's thread). A job
  // gets a stop flag of its own, made here before its thread starts.
  virtual void check();
  virtual void post();
  // Stops the running job: sets its stop flag and cancels the poster.
  void stop();

  // Debugger trace of the worker's address, then whether the current job's
  // stop flag is set.
  bool isStopped() const;
  // The same without the trace.
  bool stopRequested() const;
  // The size precondition; a refusal raises "post_error" 4 or 5 through
  // onPostError.
  bool canPost();

  void setItem(std::shared_ptr<PostItem> item);
  std::shared_ptr<PostItem> getItem() const;
  std::shared_ptr<Uploader> getSelf();
  bool isWorking() const { return m_working.load(); }
  // The current job's stop flag.
  StopFlag stopFlag() const;
  std::shared_ptr<INetPoster> poster() const { return m_poster; }

  // Event operations: each builds one event and hands it to
  // TaskMgr::sendEvent. Progress and error events are dropped while the
  // job's stop flag is set.
  virtual void onPostError(uint32_t code);
  virtual void onPostComplete();
  virtual void onPostProcess(unsigned long ignored);
  virtual void onMd5Process(int percent);
  virtual void onMd5Error(int code);
  virtual void onMd5Complete(std::string digest);

 protected:
  // The jobs' thread bodies (run through startJob); each holds the worker
  // and the item for its run.
  static void hashThread(std::shared_ptr<Uploader> worker, std::shared_ptr<PostItem> item,
                         StopFlag stop, std::string algorithm);
  static void uploadThread(std::shared_ptr<Uploader> worker, std::shared_ptr<PostItem> item,
                           StopFlag stop);

  // Runs job on a new engine thread (name is its exit trace) with
  // m_working set; the thread holds the worker for its whole run. However
  // the job ends, the worker is then idle again and given back to the task
  // manager under id; when it throws, onThrow (may be empty) first answers
  // the page. When no thread can be made, the same happens at once.
  void startJob(const char* name, int32_t id, std::function<void()> job, std::function<void()> onThrow);
  // The end of every job: not working any more, and given back to the task
  // manager (failures are swallowed: the job's thread must end).
  void endJob(int32_t id);
  // Lists this worker as idle with the task manager, under id.
  virtual void giveBack(int32_t id);
  // After the size precondition refused a job (its "post_error" is sent):
  // unless the worker is busy with another job, it is given back at once,
  // as no thread will ever do it, so refusals keep no worker and the page
  // may send the identifier again.
  void refused(bool busy);

  // Makes the stop flag of a new job (host's thread, before its thread
  // starts) and returns it.
  StopFlag newJob();
  // A new event object holding "name" and "id" (the item's identifier).
  static Json::Value makeEvent(const char* name, int32_t id);
  // Connects the poster's complete, error and progress signals to this
  // worker's event operations. Derived workers that replace m_poster in
  // their constructor wire the new one their own way.
  void wirePoster();

  // Set through setItem by the task manager before each job, never while a
  // job runs; read through getItem (or directly by the job's threads).
  std::shared_ptr<PostItem> m_item;
  // Made once in the constructor; a derived worker may replace it in its
  // own constructor (the old one is released with its connections).
  std::shared_ptr<INetPoster> m_poster;
  std::atomic<bool> m_working{false};

 private:
  mutable std::mutex m_lock;  // m_item and m_stop across threads
  StopFlag m_stop;            // the current (or last) job's flag
};

// The low 32 bits of an address, for the debugger traces.
unsigned int AddressLow32(const void* p);
