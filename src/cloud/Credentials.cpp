/*
 * Signing support for one request: now() reads the platform clock once, converts it to UTC and
 * keeps both the broken-down time and its HTTP-date text. isoTime() and dateStamp() reformat that
 * stored time, so now() must run before them for all three to name the same second. sign() returns
 * the Base64 of an HMAC-SHA1 digest.
 */
#include "src/cloud/Credentials.h"

#include <cstdio>
#include <stdexcept>

#include "foundation/Digest.h"
#include "platform/Clock.h"

namespace cloud {

std::string Credentials::sign(const std::string& key, const std::string& text) {
  boost::shared_array<unsigned char> mac = HmacSha1(text, key);
  // SHA-1 digests are 20 bytes, so the MAC buffer is read as exactly 20 bytes.
  return Base64Encode(std::string(reinterpret_cast<const char*>(mac.get()), 20));
}

std::string Credentials::now() {
  std::time_t seconds = platform::WallClock();
  std::tm utc{};
  if (!platform::UtcTime(seconds, utc)) throw std::runtime_error("could not convert calendar time to UTC time");
  m_time = utc;
  m_timeSet = true;
  // English names whatever the locale.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[128];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday % 7], utc.tm_mday,
                kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  m_date = text;
  return m_date;
}

std::string Credentials::isoTime() const {
  char text[128];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", m_time.tm_year + 1900, m_time.tm_mon + 1,
                m_time.tm_mday, m_time.tm_hour, m_time.tm_min, m_time.tm_sec);
  return text;
}

std::string Credentials::dateStamp() const { return isoTime().substr(0, 8); }

}  // namespace cloud
