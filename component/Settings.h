#pragma once
// The one process-wide settings record: what the page's configuration gives
// the engine. The command thread writes it through apply() while workers
// read it; every access takes the record's lock, and a job takes one
// snapshot() (or one getter call per value) when it starts and keeps it, so
// a configuration never reaches a job half applied.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace cloud {
class ResRequest;
}

// The values of the record, copied whole by snapshot().
struct SettingsValues {
  std::string EncodeType;               // file-name encoding of forms; empty counts as not UTF-8
  std::wstring UrlPost;                 // web-server posters' target
  std::wstring AuthUser;                // written by nothing
  std::wstring AuthPassword;            // written by nothing
  std::string Cookie;                   // web-server posters' Cookie header
  std::string CryptoType;               // the page's checksum name; empty gives MD5
  int32_t RangeSize = 1048576;          // web-server posters' bytes per range
  int64_t MaxFileSize = 21474836480LL;  // fixed maximum of one file
  int64_t FileSizeLimit = 0;            // the page's limit; in force only when > 0
  // The configured request record; empty until a configuration names a
  // provider. Replaced whole, never changed: readers copy from it.
  std::shared_ptr<cloud::ResRequest> Cloud;

  // The checksum name jobs use: the configured provider's own when it names
  // its objects by one (Upyun MD5, COS SHA-1), whichever message set
  // CryptoType; otherwise CryptoType.
  std::string checksumName() const;
};

class Settings {
 public:
  static Settings& instance();

  // A consistent copy of every value.
  SettingsValues snapshot() const;
  // Runs change on the values under the lock, so readers see all of it or
  // none of it. change must not call back into the record.
  void apply(const std::function<void(SettingsValues&)>& change);

  void setFileSizeLimit(int64_t limit);
  // The configured record, shared (not copied); empty before a provider is
  // configured.
  std::shared_ptr<cloud::ResRequest> getCloud() const;

  // SettingsValues::checksumName of the values in force.
  std::string cryptoType() const;
  std::string encodeType() const;
  int64_t maxFileSize() const;
  int64_t fileSizeLimit() const;

  // Back to the defaults (tests).
  void reset();

 private:
  Settings() = default;
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  mutable std::mutex m_lock;
  SettingsValues m_values;
};
