#include "Network/INetPoster.h"

#include <algorithm>

#include "src/Biz/Log.h"
#include "component/ErrorCodes.h"
#include "component/PostItem.h"
#include "foundation/ProgressText.h"
#include "foundation/StringUtil.h"
#include "platform/Clock.h"

INetPoster::INetPoster() = default;

INetPoster::~INetPoster() { disconnect_all(); }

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

bool INetPoster::stopped() const { return IsStopped(stopFlag()); }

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
  onError(kPostProviderFailed);
  m_sigFinished();
}

void INetPoster::onComplete() { m_sigComplete(); }

void INetPoster::onError(uint32_t code) { m_sigError(code); }

void INetPoster::onSent(unsigned long n) {
  const std::shared_ptr<PostItem> item = this->item();
  m_lastSent = platform::TickCount();
  countSent(static_cast<int64_t>(n), m_lenLoc.load());
  const int64_t folderLenLoc = item ? item->folderLenLoc : 0;
  m_lenPostFD = std::min<int64_t>(m_lenPostFD.load() + static_cast<int64_t>(n), folderLenLoc);
  if (!stopped()) m_sigProgress(0);
}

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

std::string INetPoster::getTimeFD() const {
  const std::shared_ptr<PostItem> item = this->item();
  return TimeLeftText(item ? item->folderLenLoc : 0, m_lenSvrFD.load(), m_speed.load());
}

std::string INetPoster::getLenPost() const { return LenPostText(m_lenPost.load()); }

std::string INetPoster::getLenPostFD() const { return LenPostText(m_lenPostFD.load()); }

std::string INetPoster::getSpeed() const { return SpeedText(m_speed.load()); }

int64_t INetPoster::getLenSvr() const { return m_lenSvr.load(); }
