#include "native-host/UploaderNat.h"

#include "foundation/JsonText.h"

UploaderNat::UploaderNat() { registerCommands(); }

UploaderNat::~UploaderNat() = default;

void UploaderNat::send(const Json::Value& event) {
  const std::string text = WriteJson(event);
  if (m_send) m_send(text);
}

void UploaderNat::dispatch(Json::Value& message) {
  if (runCommand(message)) m_initialized = true;
}
