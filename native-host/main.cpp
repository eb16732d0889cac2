// Skyhaul2Nat: the native-messaging host. Reads framed JSON commands from
// standard input and writes framed JSON events to standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "foundation/JsonText.h"
#include "native-host/Framing.h"
#include "native-host/UploaderNat.h"
#include "platform/AtomicFile.h"
#include "platform/DebugOutput.h"
#include "platform/StandardStreams.h"

namespace {

// How long the exit waits for resume files being written.
constexpr int kResumeWriteWaitMs = 2000;

// True when the message is the "exit" command.
bool IsExit(const Json::Value& message) {
  const Json::Value& name = message["name"];
  return name.isString() && name.asString() == "exit";
}

}  // namespace

int main() {
  // A write to a closed pipe must not end the host; the failed write is
  // simply lost, as the browser is gone.
  platform::IgnoreBrokenPipes();
  const char* trace = std::getenv("SKYHAUL_TRACE");
  platform::SetDebugOutputToStderr(trace && std::strcmp(trace, "stderr") == 0);

  // Never destroyed: engine threads may still send events while we exit.
  UploaderNat* host = new UploaderNat();
  host->m_send = WriteMessage;

  FrameReader reader(platform::ReadStandardInput);
  std::string body;
  for (;;) {
    const FrameResult r = reader.next(body);
    if (r == FrameResult::End) break;
    if (r == FrameResult::Skipped) continue;
    try {
      Json::Value message;
      if (!ReadJson(body, message) || !message.isObject()) continue;
      if (IsExit(message)) break;
      host->dispatch(message);
    } catch (...) {
      // Nothing a page sends may end the host; the message is dropped.
    }
  }
  // A resume file being written is let finish (it is small), so that no
  // temporary file stays beside the user's file; none starts after this.
  platform::EndFileReplacements(kResumeWriteWaitMs);
  // Leave without running destructors that running workers may still use,
  // and without cutting a message that another thread is writing.
  LockOutputForExit();
  std::_Exit(0);
}
