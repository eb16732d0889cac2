/*
 * Sends one item to a web endpoint as multipart form posts and reports progress, errors and the
 * outcome through signals. post() resets the byte counters from the item and chooses uploadRanges
 * for files above kRangedThreshold or uploadWhole otherwise. A ranged upload reads the file in
 * rangeSize pieces, resumes at the range lenSvr points to, and posts each piece with position and
 * progress fields. A whole upload reads the file once and posts it in a single request. Each send
 * runs its own HttpClient, whose abort is registered so cancel() can end it. A timer thread lives
 * for the length of each operation and reports progress when no bytes have been sent for a while;
 * m_lock guards the item, the stop flag and the cancel hook, while counters are atomics the text
 * getters read from any thread.
 */
#include "Network/INetPoster.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <locale>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

#include "src/Biz/DebugTrace.h"
#include "src/Biz/Log.h"
#include "src/Network/http/HttpClient.h"
#include "component/ErrorCodes.h"
#include "component/PostItem.h"
#include "component/Settings.h"
#include "foundation/EngineThread.h"
#include "foundation/HttpHeader.h"
#include "foundation/MapFile.h"
#include "foundation/MemFile.h"
#include "foundation/ProgressText.h"
#include "foundation/StringUtil.h"
#include "platform/Clock.h"

namespace {

const wchar_t kAgent[] = L"Tavrimo7";
// 1 MiB, which is 16 times kRangeAlignment, so the default itself meets the alignment rule.
const int32_t kDefaultRangeSize = 1048576;
// Ranges are read at offsets that are multiples of their size; file views
// need multiples of the allocation granularity.
const int32_t kRangeAlignment = 65536;
// The timer reports only after 3000 ms without an onSent; while bytes flow, onSent does the
// reporting.
const uint32_t kTimerSilenceMs = 3000;
const auto kTimerPeriod = std::chrono::milliseconds(1000);

// The integer part of part * 100 / whole, the fraction reduced first; 0
// for an empty whole.
int PercentOf(int64_t part, int64_t whole) {
  if (whole <= 0) return 0;
  int64_t numerator = part * 100;
  const int64_t divisor = std::gcd(numerator, whole);
  const int64_t denominator = divisor ? whole / divisor : whole;
  if (divisor) numerator /= divisor;
  return static_cast<int>(static_cast<double>(numerator) / static_cast<double>(denominator));
}

// Exactly n bytes of file from offset; false when the file yields fewer.
bool ReadSpan(Brevak::IO::MapFile& file, int64_t offset, int64_t n, std::vector<char>& out) {
  // Refuses a count of zero or less, so an empty span always reads as a failure, and refuses
  // counts above INT32_MAX because read takes an int.
  if (n <= 0 || n > INT32_MAX) return false;
  out.assign(static_cast<size_t>(n), 0);
  file.seek(offset);
  return file.read(out.data(), static_cast<int>(n)) == n;
}

}  // namespace

struct INetPoster::TimerState {
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
};

// The timer thread of one upload operation: started with it and ended
// (woken and joined) when it ends, so the thread never outlives the poster.
class INetPoster::UploadTimer {
 public:
  // m_lastSent is set before the thread starts, so the first silence report comes no sooner than 3
  // s after the operation begins. If spawning fails, m_thread stays unjoinable and the destructor
  // skips the join.
  explicit UploadTimer(INetPoster& poster) {
    poster.m_lastSent = platform::TickCount();
    try {
      m_thread = EngineThread::Spawn("INetPoster timer", [&poster, state = &m_state] { poster.threadTimer(*state); });
    } catch (const std::system_error&) {
      LOG_DEBUG("计时线程启动失败");  // the upload goes on without the timer's reports
    }
  }
  // done is set under the mutex before the notify, so the timer cannot miss it between checking
  // its predicate and starting to wait; the join means m_state outlives the thread that points at
  // it.
  ~UploadTimer() {
    {
      std::lock_guard<std::mutex> lock(m_state.mutex);
      m_state.done = true;
    }
    m_state.wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }
  UploadTimer(const UploadTimer&) = delete;
  UploadTimer& operator=(const UploadTimer&) = delete;

 private:
  TimerState m_state;
  std::thread m_thread;
};

INetPoster::INetPoster() = default;

// A range size that is not a positive multiple of 64 KiB (a configuration
// of 0, a negative number or text that did not parse) gives the default:
// the ranges divide by it and are read at its multiples.
INetPoster::WebSettings INetPoster::ReadWebSettings() {
  const SettingsValues s = Settings::instance().snapshot();
  WebSettings web;
  web.url = s.UrlPost;
  web.cookie = s.Cookie;
  web.rangeSize = s.RangeSize > 0 && s.RangeSize % kRangeAlignment == 0 ? s.RangeSize : kDefaultRangeSize;
  web.utf8Names = boost::algorithm::iequals(s.EncodeType, "utf-8", std::locale::classic());
  return web;
}

INetPoster::~INetPoster() { disconnect_all(); }

// The length is mirrored into an atomic so onSent and the getters can read it without the lock; a
// null item gives 0.
void INetPoster::setItem(std::shared_ptr<PostItem> item) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_lenLoc = item ? item->lenLoc : 0;
  m_item = std::move(item);
}

void INetPoster::setStopFlag(StopFlag stop) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_stop = std::move(stop);
}

std::shared_ptr<PostItem> INetPoster::item() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_item;
}

StopFlag INetPoster::stopFlag() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_stop;
}

// The flag is copied under the lock and then read outside it.
bool INetPoster::stopped() const { return IsStopped(stopFlag()); }

// A missing item still gets an error and m_sigFinished, so the caller always hears an outcome. The
// posted counters start from lenSvr, so bytes the server already holds count as sent.
void INetPoster::post() {
  const std::shared_ptr<PostItem> item = this->item();
  if (!item) {
    onError(kPostProviderFailed);
    m_sigFinished();
    return;
  }
  resetSpeed(item->lenSvr);
  m_lenSvr = item->lenSvr;
  m_lenPost = m_lenSvr.load();
  m_lenSvrFD = item->folderLenSvr;
  m_lenPostFD = m_lenSvrFD.load();
  m_speed = 0;
  // The stop flag belongs to this job and is left as it is: a stop that came
  // before this point must still stop the upload.

  LOG_DEBUG("本地文件大小:" << item->lenLoc);
  LOG_DEBUG("当前文件MD5:" << item->md5());
  LOG_DEBUG("当前文件路径:" << WideToAnsi(item->pathLoc));

  // A file of exactly kRangedThreshold bytes goes in one piece.
  if (item->lenLoc > kRangedThreshold) {
    uploadRanges();
  } else {
    uploadWhole();
  }
}

// Sets the flag first, then aborts the request in flight, if any, so a send that ends early sees
// itself stopped.
void INetPoster::cancel() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_stop) m_stop->store(true);
  // Under the lock: the send clears m_cancel under it before its client goes.
  if (m_cancel) m_cancel();
}

void INetPoster::setCancel(std::function<void()> abort) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_cancel = std::move(abort);
}

void INetPoster::failUnlessStopped(uint32_t code) {
  if (!stopped()) onError(code);
}

void INetPoster::onRangeRead(int, int) {}

// All three conditions are needed: a completed request, status 200, and the two letters "ok"
// anywhere in the body.
bool INetPoster::Accepted(bool done, int status, const std::string& response) {
  return done && status == 200 && response.find("ok") != std::string::npos;
}

bool INetPoster::postRange(Brevak::IO::MapFile& file, int range) {
  return postRangeWith(file, range,
                       [this](const std::wstring& url, const std::string& headers, MemFile& body) {
                         return sendOverHttpClient(url, headers, body);
                       });
}

void INetPoster::uploadWhole() {
  uploadWholeWith(WholeForm{true, false},
                  [this](const std::wstring& url, const std::string& headers, MemFile& body) {
                    return sendOverHttpClient(url, headers, body);
                  });
  LOG_DEBUG("上传线程退出");
}

void INetPoster::uploadRanges() {
  const std::shared_ptr<PostItem> item = m_item;
  m_web = ReadWebSettings();
  const int64_t size = m_web.rangeSize;
  // Rounds up: 2,500,000 bytes in 1,048,576-byte ranges gives 2 whole ranges plus a remainder, so
  // 3 ranges.
  const int64_t count = item->lenLoc / size + (item->lenLoc % size ? 1 : 0);
  m_rangeCount = static_cast<int32_t>(count);
  // A lenSvr of exactly one range starts again at range 0.
  const int64_t first = item->lenSvr > size ? item->lenSvr / size : 0;

  bool ok = false;
  int64_t index = first;
  Brevak::IO::MapFile file;
  if (item->lenSvr > item->lenLoc) {
    // The page says the server holds more than the file: answered, not
    // left without an outcome, nor taken for a complete file when it falls
    // inside the last range. Exactly the file's size completes.
    LOG_DEBUG("服务器已上传长度超出文件大小:" << item->lenSvr);
    failUnlessStopped(kPostRequestRejected);
  } else if (!file.open(item->pathLoc)) {
    LOG_DEBUG("打开文件失败:" << WideToAnsi(item->pathLoc));
    failUnlessStopped(kPostRequestRejected);
  } else {
    UploadTimer timer(*this);
    // When nothing is left, the operation completes without sending: lenLoc and lenSvr both
    // 2,097,152 give first 2 and count 2, so the loop is skipped and ok stays true.
    ok = first == count;
    for (; index < count; ++index) {
      ok = postRange(file, static_cast<int>(index));
      // A stop during a range fails the upload even when the server accepted that range.
      if (stopped()) ok = false;
      if (!ok) break;
    }
  }
  file.close();
  // index reaches count only when every range succeeded, so a break never completes.
  if (ok && !stopped() && index == count) onComplete();
  m_sigFinished();
  LOG_DEBUG("上传线程退出");
}

bool INetPoster::postRangeWith(Brevak::IO::MapFile& file, int range, const FormSend& send) {
  const std::shared_ptr<PostItem> item = m_item;
  // The product is taken in 64 bits; range times rangeSize can pass INT32_MAX on large files.
  const int64_t offset = static_cast<int64_t>(range) * m_web.rangeSize;
  // The last range ends with the file's size as the page gave it.
  const int64_t length = std::min<int64_t>(m_web.rangeSize, item->lenLoc - offset);
  std::vector<char> data;
  if (!ReadSpan(file, offset, length, data)) {
    LOG_DEBUG("读取文件失败，偏移:" << offset);
    failUnlessStopped(kPostRequestRejected);
    return false;
  }
  const int n = static_cast<int>(length);
  onRangeRead(range, n);
  MemFile body;
  writeRangeFields(body, range, offset, n);
  if (!writeFilePart(body, data.data(), n)) {
    failUnlessStopped(kPostRequestRejected);
    return false;
  }
  body.endForm();
  // Frees the copy before the send, so only the body holds the range while the request runs.
  data = std::vector<char>();  // the body holds the bytes now

  const bool accepted = send(m_web.url, formHeaders(true), body);
  if (accepted) {
    // Only accepted bytes are counted as confirmed; rejected ones go to the error path.
    addPosted(n);
  } else {
    failUnlessStopped(kPostRequestRejected);
  }
  return accepted;
}

void INetPoster::uploadWholeWith(const WholeForm& form, const FormSend& send) {
  const std::shared_ptr<PostItem> item = m_item;
  m_web = ReadWebSettings();
  // The file as the page sized it, read whole before anything is sent.
  Brevak::IO::MapFile file;
  std::vector<char> data;
  // Reads lenLoc bytes, not the size on disk; a lenLoc of 0 fails in ReadSpan, and a lenLoc above
  // INT32_MAX fails there too, which keeps the int cast below in range.
  const bool readable = file.open(item->pathLoc) && ReadSpan(file, 0, item->lenLoc, data);
  file.close();
  // A whole upload always starts from byte 0, so the RangePos field written below is 0.
  m_lenSvr = 0;
  if (!readable) {
    LOG_DEBUG("读取文件失败:" << WideToAnsi(item->pathLoc));
    failUnlessStopped(kPostRequestRejected);
    m_sigFinished();
    return;
  }
  const int n = static_cast<int>(item->lenLoc);
  MemFile body;
  writeWholeFields(body, form);
  const bool written = writeFilePart(body, data.data(), n);
  body.endForm();
  data = std::vector<char>();

  bool accepted = false;
  if (written) {
    // The timer covers only the send; a stop that arrives before it skips the request and ends as
    // a silent failure.
    UploadTimer timer(*this);
    if (!stopped()) accepted = send(m_web.url, formHeaders(form.closeConnection), body);
  }
  if (accepted) {
    m_lenSvrFD += item->lenLoc;
    onComplete();
  } else {
    failUnlessStopped(kPostRequestRejected);
  }
  m_sigFinished();
}

void INetPoster::writeRangeFields(MemFile& body, int range, int64_t offset, int n) const {
  const std::shared_ptr<PostItem> item = m_item;
  const int64_t lenSvr = m_lenSvr.load();
  const int64_t lenSvrFD = m_lenSvrFD.load();
  // The counts as they stood before this range, plus n. Example: lenSvr 1,048,576, n 1,048,576,
  // lenLoc 2,500,000 gives PercentOf(2,097,152, 2,500,000) = 83. A lenSvr of 0 reports 0% even for
  // a full range.
  const int perSvr = lenSvr > 0 ? PercentOf(lenSvr + n, item->lenLoc) : 0;
  const int fdPerSvr = lenSvrFD > 0 ? PercentOf(lenSvrFD + n, item->folderLenLoc) : 0;
  for (const auto& [name, value] : item->fields) body.addField(name, value);
  body.addNumberField("RangePos", static_cast<uint64_t>(offset));
  body.addNumberField("rangeCount", static_cast<uint64_t>(m_rangeCount));
  // The index is 1-based, so "complete" is true only when the last range is sent.
  body.addNumberField("rangeIndex", static_cast<uint64_t>(range) + 1);
  body.addField("perSvr", IntToString(perSvr) + "%");
  body.addNumberField("lenSvr", static_cast<uint64_t>(lenSvr + n));
  body.addNumberField("fd-lenSvr", static_cast<uint64_t>(lenSvrFD + n));
  body.addField("fd-perSvr", IntToString(fdPerSvr) + "%");
  body.addField("complete", range + 1 == m_rangeCount ? "true" : "false");
}

void INetPoster::writeWholeFields(MemFile& body, const WholeForm& form) const {
  const std::shared_ptr<PostItem> item = m_item;
  const int64_t lenSvrFD = m_lenSvrFD.load();
  const int fdPerSvr = lenSvrFD > 0 ? PercentOf(lenSvrFD + item->lenLoc, item->folderLenLoc) : 0;
  for (const auto& [name, value] : item->fields) body.addField(name, value);
  body.addNumberField("RangePos", static_cast<uint64_t>(m_lenSvr.load()));
  body.addNumberField("rangeCount", 1);
  body.addNumberField("rangeIndex", 1);
  body.addField("perSvr", "100%");
  if (form.lenSvrField) body.addNumberField("lenSvr", static_cast<uint64_t>(item->lenLoc));
  body.addField("complete", "true");
  body.addNumberField("fd-lenSvr", static_cast<uint64_t>(lenSvrFD + item->lenLoc));
  body.addField("fd-perSvr", IntToString(fdPerSvr) + "%");
}

// Names the file part in UTF-8 or the local code page, as the encoding setting chooses. A
// shortfall is found by comparing the body's growth with n.
bool INetPoster::writeFilePart(MemFile& body, const char* data, int n) const {
  const std::wstring& path = m_item->pathLoc;
  const std::string name = m_web.utf8Names ? WideToUtf8(path) : WideToAnsi(path);
  const int before = body.size();
  body.addFilePart(name, reinterpret_cast<const unsigned char*>(data), n, "file");
  // The form writer does not report a body that could not grow.
  if (body.size() - before < n) {
    LOG_DEBUG("请求数据过大，无法生成:" << n);
    return false;
  }
  return true;
}

// A cookie that header.set refuses is left out, and the request goes on without it.
std::string INetPoster::formHeaders(bool closeConnection) const {
  HttpHeader header;
  if (!header.set("Cookie", m_web.cookie)) LOG_DEBUG("Cookie含有换行，未发送");
  if (closeConnection) header.set("Connection", "Close");
  return header.text();
}

// The client lives only for this call. Its abort is installed as the cancel hook and removed under
// m_lock before the client is destroyed, so cancel() never reaches a dead client. The scoped
// connections drop both signal links on return.
bool INetPoster::sendOverHttpClient(const std::wstring& url, const std::string& headers, MemFile& body) {
  HttpClient client;
  client.m_verb = L"POST";
  client.setStopFlag(m_stop);
  client.setHeaders(headers);
  client.setBody(body.getBuffer(), body.size());
  boost::signals2::scoped_connection error =
      client.m_sigError.connect([this](unsigned int code) { onError(code); });
  boost::signals2::scoped_connection sent = client.m_sigSent.connect([this](unsigned long n) { onSent(n); });
  setCancel([&client] { client.abort(); });
  const bool done = client.request(url, L"", kAgent);
  setCancel(nullptr);
  return Accepted(done, client.getStatus(), client.getResponse());
}

// The lock is held only while checking done; it is released around sampling and signalling so the
// destructor can set done meanwhile, and done is checked again after sampling. Every second at
// most, it samples speed and reports once 3000 ms pass without a send.
void INetPoster::threadTimer(TimerState& state) {
  std::unique_lock<std::mutex> lock(state.mutex);
  for (;;) {
    if (state.done) {
      DebugTrace::instance().write("INetPoster::threadTimer exit");
      return;
    }
    if (static_cast<uint32_t>(platform::TickCount() - m_lastSent.load()) >= kTimerSilenceMs) {
      lock.unlock();
      m_speed = sampleSpeed(m_lenPost.load());
      lock.lock();
      if (state.done) return;
      lock.unlock();
      if (!stopped()) m_sigProgress(0);
      lock.lock();
    }
    state.wake.wait_for(lock, kTimerPeriod, [&state] { return state.done; });
  }
}

void INetPoster::onComplete() { m_sigComplete(); }

void INetPoster::onError(uint32_t code) { m_sigError(code); }

// Refreshing m_lastSent keeps the timer quiet while bytes flow. The folder's sent count is capped
// at the folder's length, which is 0 when the item is missing.
void INetPoster::onSent(unsigned long n) {
  const std::shared_ptr<PostItem> item = this->item();
  m_lastSent = platform::TickCount();
  countSent(static_cast<int64_t>(n), m_lenLoc.load());
  const int64_t folderLenLoc = item ? item->folderLenLoc : 0;
  m_lenPostFD = std::min<int64_t>(m_lenPostFD.load() + static_cast<int64_t>(n), folderLenLoc);
  if (!stopped()) m_sigProgress(0);
}

// The folder's sent count is reset to the confirmed count, so sent bytes that were never confirmed
// drop out of the folder figures.
void INetPoster::addPosted(int n) {
  const std::shared_ptr<PostItem> item = this->item();
  const int64_t folderLenLoc = item ? item->folderLenLoc : 0;
  countConfirmed(n, m_lenLoc.load());
  m_lenSvrFD = std::min<int64_t>(m_lenSvrFD.load() + n, folderLenLoc);
  m_lenPostFD = m_lenSvrFD.load();
  if (!stopped()) m_sigProgress(0);
}

std::string INetPoster::getPercent() const { return PercentText(m_lenPost.load(), m_lenLoc.load()); }

std::string INetPoster::getPercentFD() const {
  const std::shared_ptr<PostItem> item = this->item();
  return PercentText(m_lenPostFD.load(), item ? item->folderLenLoc : 0);
}

// The time texts count from the confirmed bytes, the percent texts from the
// bytes sent.
std::string INetPoster::getTime() const { return TimeLeftText(m_lenLoc.load(), m_lenSvr.load(), m_speed.load()); }

// Uses the item's folder length, or 0 when there is no item, against the folder's confirmed bytes.
std::string INetPoster::getTimeFD() const {
  const std::shared_ptr<PostItem> item = this->item();
  return TimeLeftText(item ? item->folderLenLoc : 0, m_lenSvrFD.load(), m_speed.load());
}

std::string INetPoster::getLenPost() const { return LenPostText(m_lenPost.load()); }

std::string INetPoster::getLenPostFD() const { return LenPostText(m_lenPostFD.load()); }

std::string INetPoster::getSpeed() const { return SpeedText(m_speed.load()); }

int64_t INetPoster::getLenSvr() const { return m_lenSvr.load(); }
