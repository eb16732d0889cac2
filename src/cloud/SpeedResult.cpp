#include "src/cloud/SpeedResult.h"

#include <numeric>

#include "src/cloud/Skyhaul.h"
#include "foundation/StringUtil.h"

namespace cloud {

std::string PercentText(int64_t posted, int64_t lenLoc) {
  if (posted == 0) return "0%";
  if (posted == lenLoc) return "100%";
  if (lenLoc == 0) return "0%";
  // Reducing the fraction leaves its value unchanged; the single-precision
  // step is what makes 99.9999995 read "100%".
  int64_t g = std::gcd(posted, lenLoc);
  if (g == 0) g = 1;
  double value = static_cast<double>(posted / g) / static_cast<double>(lenLoc / g) * 100.0;
  return IntToString(static_cast<int>(static_cast<float>(value))) + "%";
}

std::string TimeLeftText(int64_t posted, int64_t lenLoc, int64_t speed) {
  if (posted == 0 || lenLoc == 0 || speed == 0) return "00:00:00";
  if (posted == lenLoc) return "00:00:00";
  if (speed < 0) return "00:00:00";
  int64_t remaining = lenLoc - posted;
  if (remaining < speed) remaining = speed;
  double seconds = static_cast<double>(remaining) / static_cast<double>(speed);
  return FormatSeconds(static_cast<int>(seconds));
}

std::string SpeedResult::percent() const {
  return PercentText(m_uper->m_posted.load(), m_uper->m_lenLoc.load());
}

std::string SpeedResult::timeLeft() const {
  int64_t posted = m_uper->m_posted.load();
  int64_t lenLoc = m_uper->m_lenLoc.load();
  int64_t speed = m_uper->m_speed.load();
  return TimeLeftText(posted, lenLoc, speed);
}

std::string SpeedResult::lenPost() const {
  int64_t posted = m_uper->m_posted.load();
  if (posted > 0) return WideToUtf8(FormatByteSize(static_cast<uint64_t>(posted)));
  return "0bytes";
}

std::string SpeedResult::speed() const {
  int64_t speed = m_uper->m_speed.load();
  return WideToUtf8(FormatByteSize(static_cast<uint64_t>(speed))) + "/s";
}

int64_t SpeedResult::lenSvr() const { return m_uper->m_lenSvr.load(); }

}  // namespace cloud
