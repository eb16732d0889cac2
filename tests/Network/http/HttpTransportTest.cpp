/*
 * Tests HttpTransport::perform: each test builds a TransferRequest, points it at a LoopbackServer
 * peer, and checks the TransferResult code, phase, status and body. They cover the stall limit,
 * the refusal of unsendable requests before any connection, when the response limit starts and how
 * it can be lowered through the environment via ConfiguredResponseLimitMs, and the 1 MiB cap on
 * reply bodies.
 */
#include "platform/http/HttpTransport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/Network/http/LoopbackServer.h"

using namespace Brevak::Net;

// The peer reads the request and then sends nothing until shutdown, so only the 1000 ms stall
// limit can end the transfer, and it must do so in the Response phase, well under 5 s.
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

// Port 9 has no server here, so a BadRequest code with phase BeforeHead shows the request was
// refused during checking, not by the network.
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

namespace {

// Sends "ab" every 100 ms until the client goes or the server stops: fast
// enough for the stall limit, too slow to ever end.
void Trickle(int fd, LoopbackServer& s) {
  while (!s.stopping() && SendAll(fd, "ab")) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace

// The response phase starts when the request went out whole, or when a
// final answer began before that; sending the body does not count.
TEST(HttpTransportTest, AResponseMustBeWholeWithinTheResponseLimit) {
  struct Case {
    const char* name;
    size_t bodyBytes;
    long limitMs;
    LoopbackServer::Handler serve;
    TransferCode expected;
    int serverReceiveBuffer = 0;  // 0: the kernel's own
  };
  // At 2 bytes every 100 ms, 100000 bytes would take about 5000 s; the trickle keeps the stall
  // limit from firing, so only the 300 ms response limit can end the first two cases. In case two
  // the 4 MiB body is never read, and the early 403 starts the response phase.
  const Case cases[] = {
      {"a trickled body", 0, 300,
       [](int fd, LoopbackServer& s) {
         RawRequest r;
         ReadRequest(fd, r);
         SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
         Trickle(fd, s);
       },
       TransferCode::Timeout},
      {"an early answer trickled while the body is left unread", 4u << 20, 300,
       [](int fd, LoopbackServer& s) {
         RawRequest r;
         ReadHeadAndSome(fd, 0, r);
         SendAll(fd, "HTTP/1.1 403 Forbidden\r\nContent-Length: 100000\r\n\r\n");
         Trickle(fd, s);
       },
       TransferCode::Timeout},
      // The body waits twice the limit for the server to read it, and is
      // then answered at once. What the sockets buffered counts as sent
      // before the server has read it, and is read within the limit: the
      // server's receive buffer is kept small and its reads keep nothing,
      // so that little is left to drain, quickly, even on a busy machine.
      {"a body that takes longer than the limit to go out", 16u << 20, 1500,
       [](int fd, LoopbackServer&) {
         std::this_thread::sleep_for(std::chrono::seconds(3));
         RawRequest r;
         size_t bodyBytes = 0;
         // The 200 is sent only when exactly 16 MiB arrived, so an Ok result also proves the whole
         // body went out.
         if (ReadRequestDroppingBody(fd, r, bodyBytes) && bodyBytes == 16u << 20)
           SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
       },
       TransferCode::Ok, 128 << 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(c.serve);
    // Set on the listening socket, so it applies to the connection accepted afterwards.
    if (c.serverReceiveBuffer) server.limitReceiveBuffer(c.serverReceiveBuffer);
    const std::string body(c.bodyBytes, 'b');
    TransferRequest request;
    request.host = "127.0.0.1";
    request.port = server.port();
    request.target = "/x";
    request.body = body.data();
    request.bodyLength = body.size();
    request.responseLimitMs = c.limitMs;
    const auto start = std::chrono::steady_clock::now();
    const TransferResult result = HttpTransport().perform(request);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.code, c.expected) << result.message;
    if (c.expected == TransferCode::Timeout) {
      EXPECT_EQ(result.phase, TransferPhase::Response);
      EXPECT_LT(took, std::chrono::seconds(10));
    } else {
      EXPECT_EQ(result.status, 200);
      EXPECT_EQ(result.body, "ok");
    }
  }
  // A default TransferRequest carries the built-in limit.
  EXPECT_EQ(TransferRequest().responseLimitMs, kResponseLimitMs);
}

// Only a whole positive decimal that does not raise the default is taken. Unset, empty, 0, -5,
// trailing text, 600001 and an overflowing value all fall back to kResponseLimitMs.
TEST(HttpTransportTest, AResponseLimitFromTheEnvironmentCanOnlyBeLower) {
  const struct {
    const char* value;  // nullptr: unset
    long expected;
  } cases[] = {
      {nullptr, kResponseLimitMs}, {"1500", 1500}, {"", kResponseLimitMs},
      {"0", kResponseLimitMs},     {"-5", kResponseLimitMs}, {"15x", kResponseLimitMs},
      {"600001", kResponseLimitMs}, {"99999999999999999999", kResponseLimitMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value)
      setenv("SKYHAUL_RESPONSE_LIMIT_MS", c.value, 1);
    else
      unsetenv("SKYHAUL_RESPONSE_LIMIT_MS");
    EXPECT_EQ(ConfiguredResponseLimitMs(), c.expected);
  }
  unsetenv("SKYHAUL_RESPONSE_LIMIT_MS");
}

// The cap is inclusive: 1 MiB is accepted and one byte more is TooLarge. For accepted bodies the
// capacity check shows the buffer never grew beyond the body's own size.
TEST(HttpTransportTest, RepliesAreReadUpToOneMebibyte) {
  const struct {
    const char* name;
    size_t bytes;
    TransferCode expected;
  } cases[] = {
      {"exactly 1 MiB", 1u << 20, TransferCode::Ok},
      {"one byte more", (1u << 20) + 1, TransferCode::TooLarge},
      {"a hostile 64 MiB", 64u << 20, TransferCode::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server([&c](int fd, LoopbackServer&) {
      RawRequest r;
      ReadRequest(fd, r);
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.bytes) + "\r\n\r\n";
      // The && skips the body once the head could not be sent.
      SendAll(fd, head) && SendAll(fd, std::string(c.bytes, 'r'));
    });
    TransferRequest request;
    request.method = "GET";
    request.host = "127.0.0.1";
    request.port = server.port();
    request.target = "/x";
    const TransferResult result = HttpTransport().perform(request);
    EXPECT_EQ(result.code, c.expected) << result.message;
    if (c.expected == TransferCode::Ok) {
      EXPECT_EQ(result.body.size(), c.bytes);
      EXPECT_LE(result.body.capacity(), c.bytes) << "no doubling past the limit";
    }
  }
}
