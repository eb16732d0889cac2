#include "foundation/ProgressText.h"

#include <algorithm>
#include <limits>

#include "foundation/StringUtil.h"

std::string PercentText(int64_t done, int64_t total) {
  if (done <= 0 || total <= 0) return "0%";
  // Held at 100: the counters may pass the total by a report that counted
  // the request headers, and a page never shows more than everything.
  if (done >= total) return "100%";
  const double value = static_cast<double>(done) / static_cast<double>(total) * 100.0;
  return IntToString(static_cast<int>(static_cast<float>(value))) + "%";
}

std::string TimeLeftText(int64_t total, int64_t done, int64_t speed) {
  if (speed <= 0 || total <= 0 || done >= total) return "00:00:00";
  // A count below nothing (a page's folder count) is nothing done; it must
  // not push the rest past what a 64-bit count holds.
  const int64_t left = std::max(total - std::max<int64_t>(done, 0), speed);
  // Whole seconds; a crawl over a large file is shown as the longest time
  // the text can hold instead of wrapping to a negative one.
  const int64_t seconds = std::min<int64_t>(left / speed, std::numeric_limits<int>::max());
  return FormatSeconds(static_cast<int>(seconds));
}

std::string LenPostText(int64_t bytes) {
  if (bytes <= 0) return "0bytes";
  return WideToUtf8(FormatByteSize(static_cast<uint64_t>(bytes)));
}

std::string SpeedText(int64_t bytesPerSecond) {
  return WideToUtf8(FormatByteSize(static_cast<uint64_t>(std::max<int64_t>(bytesPerSecond, 0)))) + "/s";
}
