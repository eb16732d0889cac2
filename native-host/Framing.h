#pragma once
// Native-messaging frames: a 4-byte little-endian length, then that many
// bytes of UTF-8 JSON. Reading takes bodies up to kMaxBody; a larger body is
// read and dropped in blocks, never allocated whole.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

constexpr uint32_t kMaxBody = 64u << 20;  // the largest message a browser sends

enum class FrameResult { Message, Skipped, End };

// Reads bytes from a source: returns the count read, 0 at the end, -1 on
// failure (both end the input).
using ByteSource = std::function<long(char* buf, size_t len)>;

class FrameReader {
 public:
  explicit FrameReader(ByteSource source) : m_source(std::move(source)) {}

  // Message: body holds one frame's bytes. Skipped: a zero length or an
  // over-sized body was consumed. End: the input ended or failed, possibly
  // inside a frame (the partial frame is dropped).
  FrameResult next(std::string& body);

 private:
  bool readExactly(char* buf, size_t len);

  ByteSource m_source;
};

// Writes one framed message to standard output under the process-wide
// output lock, then flushes. Failures (the reader is gone) are ignored.
void WriteMessage(const std::string& text);

// Takes the output lock for good (waiting at most a second for a writer):
// nothing more is written after this.
void LockOutputForExit();
