#pragma once
// The base of the request signers: fixes the request time of one signature
// (whole seconds, UTC, from the platform clock) with its HTTP-date and ISO
// texts, and signs text with HMAC-SHA1 in Base64. A signer is made on the
// stack for one request and used by that thread only.
#include <ctime>
#include <string>

namespace cloud {

class Credentials {
 public:
  Credentials() = default;
  virtual ~Credentials() = default;

  // Base64 of the HMAC-SHA1 of text under key (28 characters).
  virtual std::string sign(const std::string& key, const std::string& text);
  // Fixes the request time and returns it as "Tue, 02 Jan 2024 03:04:05 GMT".
  // Throws std::runtime_error when the clock cannot be read as UTC.
  virtual std::string now();

  std::string getDate() const { return m_date; }
  // "20240102T030405Z"
  std::string isoTime() const;
  // "20240102"
  std::string dateStamp() const;

 protected:
  std::string m_date;
  std::tm m_time{};
  bool m_timeSet = false;
};

}  // namespace cloud
