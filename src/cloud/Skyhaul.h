#pragma once
// The base of the provider uploaders: the interface through which the cloud
// poster drives one upload of one file. The poster assigns the request
// record and the stop flag, connects the four signals and calls post() once
// on its upload thread; post() returns when the upload has ended, having
// emitted complete once when the provider stored the file, or error once
// when the run failed without a stop, or nothing when it was stopped.
// Progress reports come from the HTTP client's thread, speed updates from
// the timer's thread; the counters are atomic for that.
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "src/cloud/SpeedResult.h"
#include "src/cloud/TimeProcess.h"
#include "foundation/BufferView.h"
#include "foundation/StopFlag.h"
#include "foundation/TransferCounters.h"

class HttpClient;

namespace cloud {

class ResRequest;
class PartReader;
struct CloudRequest;
struct CloudReply;

// Bytes per part unless a provider's multipart uploader sets its own.
constexpr int32_t kDefaultPartSize = 5242880;
// The User-Agent of every provider request.
extern const wchar_t kUserAgent[];

class Skyhaul : public std::enable_shared_from_this<Skyhaul>, public TransferCounters {
 public:
  Skyhaul();
  virtual ~Skyhaul();
  Skyhaul(const Skyhaul&) = delete;
  Skyhaul& operator=(const Skyhaul&) = delete;

  // Makes the HTTP client of each request; tests replace it to play the
  // service without a network.
  using ClientFactory = std::function<std::unique_ptr<HttpClient>()>;

  // The whole upload on the calling thread; returns when it has ended.
  virtual void post(bool resume);
  // The same upload on a detached engine thread (the uploader must be held
  // by a shared pointer); returns at once. The engine never calls it.
  virtual void postAsync();
  // Resamples the speed; the timer's tick runs it.
  virtual void updateSpeed();
  virtual void onHttpError(unsigned int code);

  int64_t getLenLoc() const { return m_lenLoc.load(); }
  int64_t getLenSvr() const { return m_lenSvr.load(); }
  int64_t getPosted() const { return m_posted.load(); }
  int64_t getSpeed() const { return m_speed.load(); }
  int getPartSize() const { return m_partSize; }

  boost::signals2::signal<void()> m_sigComplete;
  boost::signals2::signal<void(std::shared_ptr<SpeedResult>)> m_sigProgress;
  boost::signals2::signal<void(std::shared_ptr<SpeedResult>)> m_sigPartComplete;
  boost::signals2::signal<void()> m_sigError;

  StopFlag m_stop;
  TimeProcess m_timer;
  std::shared_ptr<SpeedResult> m_speedResult;
  std::shared_ptr<ResRequest> m_request;
  int32_t m_partSize = kDefaultPartSize;
  ClientFactory m_makeClient;

 protected:
  // Sends one request with the wiring every request shares: the stop flag
  // (nothing is sent once it is set), the bytes-sent reports into
  // bytesSent(request.partLen, n), the client's error codes into
  // onHttpError, the record's url unless the request names one, and the
  // user agent. True when the request was carried out (a status came back,
  // whatever it is); false when it was stopped, when the file range could
  // not be read whole, or when the transport failed (reply.failure says
  // why).
  bool send(const CloudRequest& request, CloudReply& reply);
  // Every bytes-sent report of send(). Here, as a single-request upload:
  // counts n, samples the speed, holds the count at the file size and
  // reports progress; the multipart base counts it as a part.
  virtual void bytesSent(int partLen, unsigned long n);

  // What a single-request uploader says of its one request: the request
  // that carries file, the whole local file (its body must stay alive until
  // uploadObject returns) ...
  using ObjectRequest = std::function<CloudRequest(const std::shared_ptr<BufferView<char>>& file)>;
  // ... and whether a reply that came back is the service's evidence that
  // it stored the object.
  using ObjectStored = std::function<bool(const CloudReply& reply)>;
  // The whole run of a single-request uploader: counters cleared (a stop
  // that came before the run is kept: the worker clears the job's flag when
  // the job starts, never the uploader), the whole file read or fail (no
  // truncated body is ever sent), the bytes proved with objectMatchesKey or
  // fail, the request sent with the timer running, then complete once when
  // stored(reply), else fail once with the reply logged; nothing after a
  // stop.
  void uploadObject(const ObjectRequest& request, const ObjectStored& stored);
  // The evidence that the object is what its key says: the key is named
  // after m_request->m_md5, the checksum (by m_request->m_checksumType) of
  // the file's bytes as they make up the object. Each is checked before the
  // request that makes the object; on false (logged with what did not
  // match) the caller sends nothing more and fails the run.
  //
  // A single-request upload: data is the whole object it is about to send;
  // an empty one is refused too.
  bool objectMatchesKey(const char* data, int64_t length);
  // An upload in parts or blocks read through reader, which was made with
  // m_request->m_checksumType as its object checksum. Call it once next()
  // has handed out the last part, before sending it (with no part left to
  // send: before the request that assembles the object), so that no other
  // object is ever assembled under the key. The parts already on the server
  // must also still be what the file holds (serverPartsHold). On a mismatch
  // the resume file goes too, as its parts can never make the object.
  bool partsMatchKey(PartReader& reader);
  // False (logged, the resume file gone) once reader has found a part on
  // the server that differs from the file's bytes now: the object those
  // parts would make is not the file. Does not wait.
  bool serverPartsHold(PartReader& reader);
  // Removes the resume file of this upload, if any. Virtual: an uploader
  // that keeps no resume file leaves a file of that name alone.
  virtual void removeResumeFile();

  // Emits error unless the run was stopped or has emitted it already.
  void fail();
  // Makes fail() usable again; every run starts with it.
  void resetOutcome() { m_failed.store(false); }
  // Connects the timer's tick to updateSpeed and starts it.
  void startTimer();
  // Stops the timer and waits for its thread.
  void stopTimer();

 private:
  std::atomic<bool> m_failed{false};
  boost::signals2::connection m_tick;
};

}  // namespace cloud
