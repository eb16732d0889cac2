#include "src/cloud/SpeedResult.h"

#include "src/cloud/Skyhaul.h"
#include "foundation/ProgressText.h"

namespace cloud {

std::string SpeedResult::percent() const { return PercentText(m_uper->m_posted.load(), m_uper->m_lenLoc.load()); }

std::string SpeedResult::timeLeft() const {
  const int64_t posted = m_uper->m_posted.load();
  // No estimate before the first byte is sent: until then the speed says
  // nothing about this transfer.
  if (posted <= 0) return "00:00:00";
  return TimeLeftText(m_uper->m_lenLoc.load(), posted, m_uper->m_speed.load());
}

std::string SpeedResult::lenPost() const { return LenPostText(m_uper->m_posted.load()); }

std::string SpeedResult::speed() const { return SpeedText(m_uper->m_speed.load()); }

int64_t SpeedResult::lenSvr() const { return m_uper->m_lenSvr.load(); }

}  // namespace cloud
