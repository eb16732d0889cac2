#pragma once
// The poster base: uploads one item for a worker. It holds the item, the
// job's stop flag, the file's counters (its TransferCounters base) and the
// byte counters of the file's folder, offers the progress texts that the
// workers put into their events, and chooses between a ranged and a
// single-request upload. The sends are virtual: here they post the file to
// the page's own web server, WinPoster (Network/WinPoster.h) does the same
// over the second HTTP client, and the cloud poster (Network/CloudPoster.h),
// which every shipped worker runs, uploads to the cloud instead.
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

class MemFile;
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

  // The web-server sends: multipart/form-data POSTs of the item to the
  // settings' UrlPost, each accepted by status 200 with "ok" in the body.
  // uploadRanges sends the file in ranges of RangeSize bytes, one
  // postRange each (range counts from 0; true when the server accepted
  // it); uploadWhole sends it in one request. Each upload reports complete
  // or errors (1 for a request that was not accepted or a file that could
  // not be read whole, the client's 1 or 2 before it), then finished once.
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
  // The settings one web-server upload reads, taken once when it starts so
  // that a new configuration cannot change its ranges half-way.
  struct WebSettings {
    std::wstring url;
    std::string cookie;
    int32_t rangeSize = 1048576;
    bool utf8Names = false;  // file names in UTF-8, else the ANSI code page
  };
  static WebSettings ReadWebSettings();
  // One form POST to url; true when the server accepted it. Installs the
  // client's abort as m_cancel while it runs.
  using FormSend = std::function<bool(const std::wstring& url, const std::string& headers, MemFile& body)>;
  // How the single request of a poster is shaped.
  struct WholeForm {
    bool lenSvrField;      // the form carries "lenSvr"
    bool closeConnection;  // the request carries "Connection: Close"
  };

  // The sends, with the transport given.
  bool postRangeWith(Brevak::IO::MapFile& file, int range, const FormSend& send);
  void uploadWholeWith(const WholeForm& form, const FormSend& send);
  // The transport of this poster: HttpClient.
  bool sendOverHttpClient(const std::wstring& url, const std::string& headers, MemFile& body);
  // The server's acceptance: the request was carried out, status 200, and
  // "ok" (exactly) somewhere in the body.
  static bool Accepted(bool done, int status, const std::string& response);
  // Installs (or, empty, removes) the abort of the running request.
  void setCancel(std::function<void()> abort);
  // Called by postRangeWith once a range of n bytes has been read.
  virtual void onRangeRead(int range, int n);

  // Runs on the timer thread of one upload until state says it is done:
  // after three seconds without a bytes-sent report it samples the speed
  // and reports progress, at most once a second.
  struct TimerState;
  void threadTimer(TimerState& state);
  class UploadTimer;

  // Taken by the upload operations when they start.
  WebSettings m_web;

  // Written by setItem/setStopFlag on the upload thread; that thread may
  // read them directly, other threads through item()/stopFlag().
  std::shared_ptr<PostItem> m_item;
  StopFlag m_stop;
  // Aborts the running request; set and cleared by the sends under m_lock,
  // and called under it, so the request's client outlives the call.
  std::function<void()> m_cancel;

  mutable std::mutex m_lock;  // m_item, m_stop and m_cancel across threads

 private:
  // The form fields before the file part, and the file part itself.
  void writeRangeFields(MemFile& body, int range, int64_t offset, int n) const;
  void writeWholeFields(MemFile& body, const WholeForm& form) const;
  bool writeFilePart(MemFile& body, const char* data, int n) const;
  // The header block of a form request.
  std::string formHeaders(bool closeConnection) const;
  // An error for the page unless the job was stopped.
  void failUnlessStopped(uint32_t code);
};
