#include "Network/INetPoster.h"

#include <algorithm>

#include "src/Biz/Log.h"
#include "component/PostItem.h"
#include "foundation/StringUtil.h"
#include "platform/Clock.h"

namespace {

// num / den × 100 in double precision, narrowed to single precision, then
// truncated: a value just below 100 may read 100.
std::string PercentText(int64_t num, int64_t den) {
  const double value = static_cast<double>(num) / static_cast<double>(den) * 100.0;
  return IntToString(static_cast<int>(static_cast<float>(value))) + "%";
}

std::string SizeText(int64_t bytes) {
  if (bytes <= 0) return "0bytes";
  return WideToUtf8(FormatByteSize(static_cast<uint64_t>(bytes)));
}

std::string TimeText(int64_t lenLoc, int64_t lenSvr, int64_t speed) {
  if (speed <= 0) return "00:00:00";
  const int64_t left = std::max(lenLoc - lenSvr, speed);
  return FormatSeconds(static_cast<int>(left / speed));
}

}  // namespace

INetPoster::INetPoster() = default;

INetPoster::~INetPoster() { disconnect_all(); }

void INetPoster::setItem(std::shared_ptr<PostItem> item) {
  std::lock_guard<std::mutex> guard(m_lock);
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

bool INetPoster::stopped() const { return IsStopped(stopFlag()); }

void INetPoster::post() {
  const std::shared_ptr<PostItem> item = this->item();
  if (!item) {
    onError(0);
    m_sigFinished();
    return;
  }
  {
    std::lock_guard<std::mutex> guard(m_speedLock);
    m_speedCalc.reset(item->lenSvr);
  }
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

  if (item->lenLoc > kRangedThreshold) {
    uploadRanges();
  } else {
    uploadWhole();
  }
}

void INetPoster::cancel() {
  std::function<void()> abort;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stop) m_stop->store(true);
    abort = m_cancel;
  }
  if (abort) abort();
}

bool INetPoster::postRange(Brevak::IO::MapFile&, int) { return false; }

void INetPoster::uploadRanges() { uploadWhole(); }

void INetPoster::uploadWhole() {
  // No web-server send in this build: the upload fails at once.
  onError(0);
  m_sigFinished();
}

void INetPoster::onComplete() { m_sigComplete(); }

void INetPoster::onError(uint32_t code) { m_sigError(code); }

void INetPoster::onSent(unsigned long n) {
  const std::shared_ptr<PostItem> item = this->item();
  m_lastSent = platform::TickCount();
  {
    std::lock_guard<std::mutex> guard(m_speedLock);
    m_speed = m_speedCalc.update(m_lenPost.load() + static_cast<int64_t>(n));
  }
  const int64_t lenLoc = item ? item->lenLoc : 0;
  const int64_t folderLenLoc = item ? item->folderLenLoc : 0;
  m_lenPost = std::min<int64_t>(m_lenPost.load() + static_cast<int64_t>(n), lenLoc);
  m_lenPostFD = std::min<int64_t>(m_lenPostFD.load() + static_cast<int64_t>(n), folderLenLoc);
  if (!stopped()) m_sigProgress(0);
}

void INetPoster::addPosted(int n) {
  const std::shared_ptr<PostItem> item = this->item();
  const int64_t lenLoc = item ? item->lenLoc : 0;
  const int64_t folderLenLoc = item ? item->folderLenLoc : 0;
  m_lenSvr = std::min<int64_t>(m_lenSvr.load() + n, lenLoc);
  m_lenSvrFD = std::min<int64_t>(m_lenSvrFD.load() + n, folderLenLoc);
  m_lenPostFD = m_lenSvrFD.load();
  if (!stopped()) m_sigProgress(0);
}

std::string INetPoster::getPercent() const {
  const std::shared_ptr<PostItem> item = this->item();
  const int64_t posted = m_lenPost.load();
  if (posted <= 0 || !item || item->lenLoc <= 0) return "0%";
  return PercentText(posted, item->lenLoc);
}

std::string INetPoster::getPercentFD() const {
  const std::shared_ptr<PostItem> item = this->item();
  const int64_t posted = m_lenPostFD.load();
  if (posted <= 0 || !item || item->folderLenLoc <= 0) return "0%";
  return PercentText(posted, item->folderLenLoc);
}

std::string INetPoster::getTime() const {
  const std::shared_ptr<PostItem> item = this->item();
  return TimeText(item ? item->lenLoc : 0, m_lenSvr.load(), m_speed.load());
}

std::string INetPoster::getTimeFD() const {
  const std::shared_ptr<PostItem> item = this->item();
  return TimeText(item ? item->folderLenLoc : 0, m_lenSvrFD.load(), m_speed.load());
}

std::string INetPoster::getLenPost() const { return SizeText(m_lenPost.load()); }

std::string INetPoster::getLenPostFD() const { return SizeText(m_lenPostFD.load()); }

std::string INetPoster::getSpeed() const {
  return WideToUtf8(FormatByteSize(static_cast<uint64_t>(std::max<int64_t>(m_speed.load(), 0)))) + "/s";
}

int64_t INetPoster::getLenSvr() const { return m_lenSvr.load(); }
