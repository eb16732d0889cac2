#pragma once
// The native host's one command object: the shared command layer with the
// host's own rule that a configuration is taken only while the first command
// is handled, also from the "config" of six other commands. Events leave as
// framed text through m_send. Commands run on the main thread; send() runs
// on any thread.
#include <functional>
#include <memory>
#include <string>

#include "Controls/CommandHost.h"
#include "platform/sigslot.h"

class UploaderNat : public sigslot::has_slots<sigslot::multi_threaded_local>, public CommandHost {
 public:
  // Binds send() as the engine's event sink (replacing an earlier host's).
  UploaderNat();
  // Events raised after this are dropped; destroy it only when no engine
  // thread is inside send().
  ~UploaderNat() override;

  // The largest message a browser takes from its host (1 MiB).
  static constexpr size_t kMaxOutgoingMessage = 1u << 20;

  // Writes the event as JSON text through m_send; any thread. An event
  // whose text is above kMaxOutgoingMessage is logged and dropped.
  void send(const Json::Value& event) override;

  // Runs a parsed message's handler, then marks the host configured.
  void dispatch(Json::Value& message);

  bool initialized() const { return m_initialized; }

  bool m_initialized = false;
  std::function<void(const std::string&)> m_send;

 protected:
  // Applies "config" only while no command has been handled yet; leaves the
  // message as it was for the handler that called it.
  void init(Json::Value& message) override;
  void loadCloudConfig(const Json::Value& cloud) override;

  // These take a configuration from their own message first.
  void openFiles(Json::Value& message) override;
  void openFolders(Json::Value& message) override;
  void pasteFiles(Json::Value& message) override;
  void addFile(Json::Value& message) override;
  void checkFile(Json::Value& message) override;
  void stopFile(Json::Value& message) override;

 private:
  // Alive as long as this object: the event sink holds it weakly, so a sink
  // call after destruction does nothing.
  std::shared_ptr<UploaderNat*> m_self;
};
