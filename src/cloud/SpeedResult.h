#pragma once
// The progress record that an uploader hands out with every progress and
// part-complete report. It holds no numbers of its own: it reads its
// uploader's counters when a slot asks for a text. Use it only while the
// report is being delivered (the uploader owns it and may be gone later).
#include <cstdint>
#include <string>

namespace cloud {

class Skyhaul;

class SpeedResult {
 public:
  explicit SpeedResult(Skyhaul* uper) : m_uper(uper) {}

  // Percent of the bytes sent over the file size ("0%" .. "100%").
  std::string percent() const;
  // "HH:MM:SS" of the bytes left at the current speed; "00:00:00" before
  // the first byte is sent.
  std::string timeLeft() const;
  // Bytes sent as a size text; "0bytes" before any.
  std::string lenPost() const;
  // Speed as a size text followed by "/s".
  std::string speed() const;
  // Bytes the provider has confirmed.
  int64_t lenSvr() const;

  Skyhaul* m_uper;  // not owning
};

}  // namespace cloud
