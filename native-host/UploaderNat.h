#pragma once
// The native host's one command object: the shared command layer with the
// host's own rule that a configuration is taken only while the first command
// is handled. Events leave as framed text through m_send.
#include <functional>
#include <string>

#include "Controls/CommandHost.h"
#include "platform/sigslot.h"

class UploaderNat : public sigslot::has_slots<sigslot::multi_threaded_local>, public CommandHost {
 public:
  UploaderNat();
  ~UploaderNat() override;

  // Writes the event as JSON text through m_send; any thread.
  void send(const Json::Value& event) override;

  // Runs a parsed message's handler, then marks the host configured.
  void dispatch(Json::Value& message);

  bool initialized() const { return m_initialized; }

  bool m_initialized = false;
  std::function<void(const std::string&)> m_send;
};
