#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native-host/UploaderNat.h"

// An event larger than a browser takes from its host would make the browser
// drop the connection: it is not sent, and the host goes on sending.
TEST(UploaderNatSend, DropsEventsAboveWhatABrowserTakes) {
  UploaderNat host;
  std::vector<size_t> sent;
  host.m_send = [&](const std::string& text) { sent.push_back(text.size()); };
  const std::string frame = "{\"name\":\"open_folders\",\"x\":\"\"}\n";
  const struct { const char* name; size_t textSize; bool sent; } cases[] = {
      {"small", 100, true},
      {"exactly the limit", UploaderNat::kMaxOutgoingMessage, true},
      {"one byte above", UploaderNat::kMaxOutgoingMessage + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    Json::Value event;
    event["name"] = "open_folders";
    event["x"] = std::string(c.textSize - frame.size(), 'a');
    host.send(event);
    EXPECT_EQ(sent, c.sent ? std::vector<size_t>{c.textSize} : std::vector<size_t>{});
  }
}
