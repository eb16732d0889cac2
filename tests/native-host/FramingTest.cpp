/*
 * Checks FrameReader on in-memory input. Source hands out a few bytes per read, and ReadAll
 * collects message bodies until End, optionally recording every result. Cases cover empty frames,
 * a truncated last frame, a body above kMaxBody, and a length larger than the input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native-host/Framing.h"
#include "tests/support/HostProcess.h"

namespace {

// A byte source over a string, handing out at most `step` bytes per read.
ByteSource Source(const std::string& bytes, size_t step = 3) {
  auto pos = std::make_shared<size_t>(0);
  return [bytes, pos, step](char* buf, size_t len) -> long {
    // At most step bytes per call, so a 4-byte length or a body spans several reads; returns 0
    // once the string is used up.
    const size_t n = std::min({len, step, bytes.size() - *pos});
    bytes.copy(buf, n, *pos);
    *pos += n;
    return static_cast<long>(n);
  };
}

std::vector<std::string> ReadAll(const std::string& input, std::vector<FrameResult>* results = nullptr) {
  FrameReader reader(Source(input));
  std::vector<std::string> bodies;
  std::string body;
  for (;;) {
    const FrameResult r = reader.next(body);
    if (results) results->push_back(r);
    if (r == FrameResult::End) break;
    if (r == FrameResult::Message) bodies.push_back(body);
  }
  return bodies;
}

TEST(FrameReader, ReadsFramesSkipsEmptyOnesAndDropsAPartialOne) {
  const std::string input = Frame("") + Frame("{\"a\":1}") + Frame("") + Frame("xy") + Frame("partial").substr(0, 7);
  std::vector<FrameResult> results;
  EXPECT_EQ(ReadAll(input, &results), (std::vector<std::string>{"{\"a\":1}", "xy"}));
  // Five results: Skipped, Message, Skipped, Message, End. The cut keeps 7 of the last frame's 11
  // bytes, a length plus 3 body bytes, which adds no result before End.
  EXPECT_EQ(results.size(), 5u);
}

TEST(FrameReader, SkipsABodyAboveTheCapWithoutLosingTheNextFrame) {
  const std::string big(kMaxBody + 1, 'z');
  EXPECT_EQ(ReadAll(Frame(big) + Frame("next")), std::vector<std::string>{"next"});
  // A huge announced length with the input ending early just ends.
  EXPECT_TRUE(ReadAll(std::string("\xff\xff\xff\xff", 4) + "abc").empty());
}

}  // namespace
