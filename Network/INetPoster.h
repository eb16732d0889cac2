#pragma once
// The poster base: uploads one item for a worker. It holds the item, the
// job's stop flag, the file's counters (its TransferCounters base) and the
// byte counters of the file's folder, offers the progress texts that the
// workers put into their events, and chooses between a ranged and a
// single-request upload. The concrete sends are virtual; the cloud poster
// (Network/CloudPoster.h) replaces them.
// post() runs on the worker's upload thread, onSent() on the HTTP stack's
// callback thread, cancel() on the host's thread, the accessors anywhere.
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/StopFlag.h"
#include "foundation/TransferCounters.h"
#include "platform/sigslot.h"

class PostItem;

namespace Brevak {
namespace IO {
class MapFile;
}
}  // namespace Brevak

class INetPoster : public sigslot::has_slots<sigslot::multi_threaded_local>, public TransferCounters {
 public:
  // Items above this size take the ranged path.
  static constexpr int64_t kRangedThreshold = 5242880;

  INetPoster();
  ~INetPoster() override;

  // The worker calls both before every upload, on the upload thread. The
  // item's size becomes the file's m_lenLoc.
  void setItem(std::shared_ptr<PostItem> item);
  void setStopFlag(StopFlag stop);

  // The upload of the current item, synchronous. The stop flag is the job's
  // own and is never cleared here, so a stop that arrived before the upload
  // thread got this far is kept.
  virtual void post();
  // Sets the stop flag and aborts the running request when a send has
  // installed an abort (m_cancel). Host's thread.
  void cancel();

  // The web-server sends. They are not part of this build: a poster that
  // reaches them reports error 0 and finishes, so the page always hears
  // the outcome of an upload.
  virtual bool postRange(Brevak::IO::MapFile& file, int range);
  virtual void uploadRanges();
  virtual void uploadWhole();

  // Slots for the upload operations.
  void onComplete();
  void onError(uint32_t code);
  // Bytes-sent report of an HTTP client (HTTP stack's callback thread).
  void onSent(unsigned long n);
  // The server accepted a range of n bytes.
  void addPosted(int n);

  // Progress texts (UTF-8) and counters for the workers' events.
  std::string getPercent() const;
  std::string getPercentFD() const;
  std::string getTime() const;
  std::string getTimeFD() const;
  std::string getLenPost() const;
  std::string getLenPostFD() const;
  std::string getSpeed() const;
  int64_t getLenSvr() const;

  // The current item and stop flag, read under the poster's lock (for
  // threads other than the upload thread).
  std::shared_ptr<PostItem> item() const;
  StopFlag stopFlag() const;
  // True when the job's stop flag is set.
  bool stopped() const;

  boost::signals2::signal<void()> m_sigComplete;
  boost::signals2::signal<void(uint32_t)> m_sigError;
  boost::signals2::signal<void(unsigned long)> m_sigProgress;  // argument always 0
  boost::signals2::signal<void()> m_sigFinished;               // once per upload, whatever its outcome

  // The file's bytes sent, as the posters name them.
  std::atomic<int64_t>& m_lenPost = m_posted;
  // The folder's bytes confirmed and sent, counted on from the item's
  // folderLenSvr; the file's speed is the folder's.
  std::atomic<int64_t> m_lenSvrFD{0};
  std::atomic<int64_t> m_lenPostFD{0};
  std::atomic<uint32_t> m_lastSent{0};
  int32_t m_rangeCount = 1;

 protected:
  // Written by setItem/setStopFlag on the upload thread; that thread may
  // read them directly, other threads through item()/stopFlag().
  std::shared_ptr<PostItem> m_item;
  StopFlag m_stop;
  // Aborts the running request; set and cleared by the sends under m_lock.
  std::function<void()> m_cancel;

  mutable std::mutex m_lock;  // m_item, m_stop and m_cancel across threads
};
