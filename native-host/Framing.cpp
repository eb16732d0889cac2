#include "native-host/Framing.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/StandardStreams.h"

namespace {

std::timed_mutex& OutputMutex() {
  static std::timed_mutex* m = new std::timed_mutex();  // never destroyed: used until exit
  return *m;
}

}  // namespace

bool FrameReader::readExactly(char* buf, size_t len) {
  while (len > 0) {
    const long n = m_source(buf, len);
    if (n <= 0) return false;
    buf += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

FrameResult FrameReader::next(std::string& body) {
  unsigned char head[4];
  if (!readExactly(reinterpret_cast<char*>(head), sizeof head)) return FrameResult::End;
  const uint32_t length = static_cast<uint32_t>(head[0]) | (static_cast<uint32_t>(head[1]) << 8) |
                          (static_cast<uint32_t>(head[2]) << 16) |
                          (static_cast<uint32_t>(head[3]) << 24);
  if (length == 0) return FrameResult::Skipped;
  if (length > kMaxBody) {
    char block[65536];
    uint32_t left = length;
    while (left > 0) {
      const size_t take = left < sizeof block ? left : sizeof block;
      if (!readExactly(block, take)) return FrameResult::End;
      left -= static_cast<uint32_t>(take);
    }
    return FrameResult::Skipped;
  }
  // Grow with the bytes that arrive, so an announced length alone does not
  // allocate the whole body.
  body.clear();
  constexpr size_t kStep = 1 << 20;
  while (body.size() < length) {
    const size_t have = body.size();
    const size_t take = std::min<size_t>(length - have, kStep);
    body.resize(have + take);
    if (!readExactly(body.data() + have, take)) return FrameResult::End;
  }
  return FrameResult::Message;
}

void WriteMessage(const std::string& text) {
  const uint32_t len = static_cast<uint32_t>(text.size());
  const char head[4] = {static_cast<char>(len & 0xFF), static_cast<char>((len >> 8) & 0xFF),
                        static_cast<char>((len >> 16) & 0xFF),
                        static_cast<char>((len >> 24) & 0xFF)};
  // One write for the whole frame where it fits: progress events come many
  // times a second, and the reader wakes once per write.
  std::string frame;
  frame.reserve(sizeof head + text.size());
  frame.append(head, sizeof head).append(text);
  std::lock_guard<std::timed_mutex> lock(OutputMutex());
  // Written straight to the descriptor, so each message is flushed here.
  platform::WriteStandardOutput(frame.data(), frame.size());
}

void LockOutputForExit() {
  // A writer stuck on a reader that no longer reads must not keep us alive.
  (void)OutputMutex().try_lock_for(std::chrono::seconds(1));
}
