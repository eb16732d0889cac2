#include "platform/http/HttpTransport.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/Network/http/LoopbackServer.h"

using namespace Brevak::Net;

TEST(HttpTransportTest, StalledPeerHitsTheStallLimit) {
  LoopbackServer server([](int fd, LoopbackServer& s) {
    RawRequest r;
    ReadRequest(fd, r);
    s.stall();
  });
  TransferRequest request;
  request.host = "127.0.0.1";
  request.port = server.port();
  request.target = "/x";
  request.stallLimitMs = 1000;
  auto start = std::chrono::steady_clock::now();
  TransferResult result = HttpTransport().perform(request);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.code, TransferCode::Timeout) << result.message;
  EXPECT_EQ(result.phase, TransferPhase::Response);
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(HttpTransportTest, UnsendableRequestsAreRefusedBeforeConnecting) {
  struct Case {
    const char* name;
    std::string host, target, header;
  };
  const Case cases[] = {
      {"line break in target", "127.0.0.1", "/a\r\nX-Injected: 1", "x: 1"},
      {"blank in target", "127.0.0.1", "/a b", "x: 1"},
      {"user info in host", "evil@127.0.0.1", "/", "x: 1"},
      {"header without colon", "127.0.0.1", "/", "just text"},
      {"line break in header", "127.0.0.1", "/", "x: 1\rY: 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferRequest request;
    request.host = c.host;
    request.port = 9;
    request.target = c.target;
    request.headers = {c.header};
    TransferResult result = HttpTransport().perform(request);
    EXPECT_EQ(result.code, TransferCode::BadRequest);
    EXPECT_EQ(result.phase, TransferPhase::BeforeHead);
  }
}
