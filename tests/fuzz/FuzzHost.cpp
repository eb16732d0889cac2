// Feeds arbitrary bytes to the frame reader and hands every frame to the
// command object, as the host's main loop does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/JsonText.h"
#include "native-host/Framing.h"
#include "native-host/UploaderNat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static UploaderNat* host = [] {
    auto* h = new UploaderNat();
    h->m_send = [](const std::string&) {};
    return h;
  }();
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  FrameReader reader([&](char* buf, size_t len) -> long {
    const size_t n = std::min(len, input.size() - pos);
    input.copy(buf, n, pos);
    pos += n;
    return static_cast<long>(n);
  });
  std::string body;
  for (;;) {
    const FrameResult r = reader.next(body);
    if (r == FrameResult::End) break;
    if (r == FrameResult::Skipped) continue;
    Json::Value message;
    if (!ReadJson(body, message) || !message.isObject()) continue;
    const Json::Value& name = message["name"];
    if (name.isString() && name.asString() == "exit") break;
    host->dispatch(message);
  }
  return 0;
}
