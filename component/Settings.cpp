#include "component/Settings.h"

#include "src/cloud/Providers.h"
#include "src/cloud/ResRequest.h"

Settings& Settings::instance() {
  // Never destroyed: detached worker threads may still read it at exit.
  static Settings* settings = new Settings();
  return *settings;
}

SettingsValues Settings::snapshot() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_values;
}

void Settings::apply(const std::function<void(SettingsValues&)>& change) {
  std::lock_guard<std::mutex> lock(m_lock);
  change(m_values);
}

void Settings::setFileSizeLimit(int64_t limit) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_values.FileSizeLimit = limit;
}

std::shared_ptr<cloud::ResRequest> Settings::getCloud() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_values.Cloud;
}

std::string SettingsValues::checksumName() const {
  // Taken from the record in force, not from the message that stored it, so
  // that a later configuration without "Cloud" cannot undo what the provider
  // requires.
  const cloud::ProviderDescriptor* provider = Cloud ? cloud::FindProvider(Cloud->m_name) : nullptr;
  if (provider && !provider->forcedChecksum.empty()) return provider->forcedChecksum;
  return CryptoType;
}

std::string Settings::cryptoType() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_values.checksumName();
}

std::string Settings::encodeType() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_values.EncodeType;
}

int64_t Settings::maxFileSize() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_values.MaxFileSize;
}

int64_t Settings::fileSizeLimit() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_values.FileSizeLimit;
}

void Settings::reset() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_values = SettingsValues();
}
