// Connections kept alive between requests: reused for the same server from
// any thread, closed after "Connection: close", replaced when the server
// closed them, and never handed on after a request that failed or stopped.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/HttpTransport.h"
#include "src/Network/http/HttpClient.h"
#include "tests/Network/http/LoopbackServer.h"
#include "tests/Network/http/TlsPeer.h"

using namespace Brevak::Net;

namespace {

// A complete 200 answer whose Content-Length of 2 lets the client finish reading without the
// server closing, so the connection can stay open. Send only counts a request as ok when the body
// is exactly "ok".
const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// A server that keeps connections open and answers every request 200 "ok",
// recording which connection carried which request.
struct KeepAlivePeer {
  // The connection number is the count from s.connections() taken when the handler started, so the
  // first accepted connection is 1 and the next is 2.
  struct Seen {
    int connection;
    RawRequest request;
  };
  explicit KeepAlivePeer(bool concurrent = false)
      : server([this](int fd, LoopbackServer& s) { serve(fd, s); }, concurrent) {}

  // Runs once for each accepted connection. It records every request before answering it. If an
  // answer cannot be sent, it returns without marking the connection as closed by the client.
  void serve(int fd, LoopbackServer& s) {
    const int connection = s.connections();
    RawRequest r;
    while (NextRequest(fd, s, r)) {
      record(connection, r);
      if (!SendAll(fd, kOk)) return;
    }
    // The loop also ends when the server shuts down. Only an end outside shutdown is counted as
    // the client closing the connection.
    if (!s.stopping()) {
      std::lock_guard<std::mutex> lock(mutex);
      closedByClient.insert(connection);
    }
  }
  void record(int connection, const RawRequest& r) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back({connection, r});
  }
  // Returns a copy taken under the lock, so a test can read it while handler threads may still be
  // appending.
  std::vector<Seen> requests() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
  }
  // Polls 100 times at 20 ms, about two seconds in all. The client's close reaches the handler
  // thread some time after Send has returned.
  bool clientClosed(int connection) {
    for (int i = 0; i < 100; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (closedByClient.count(connection)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::mutex mutex;
  std::vector<Seen> seen;
  std::set<int> closedByClient;
  LoopbackServer server;  // last: its threads stop before the members above go
};

std::wstring Url(int port, const std::wstring& path = L"/o") {
  return L"http://127.0.0.1:" + std::to_wstring(port) + path;
}

// ok combines transport success, status 200 and body "ok". sent lists each value m_sigSent
// reported, in order.
struct Outcome {
  bool ok = false;
  std::vector<unsigned long> sent;
};

// Each call builds a fresh HttpClient. Any connection the peer sees reused therefore comes from
// what the transport keeps between clients, not from one client object.
Outcome Send(const std::wstring& url, const std::wstring& verb = L"PUT", const std::string& body = "",
             const std::string& headers = "") {
  HttpClient client;
  Outcome out;
  client.m_sigSent.connect([&](unsigned long n) { out.sent.push_back(n); });
  client.setStopFlag(MakeStopFlag());
  client.m_verb = verb;
  client.setHeaders(headers);
  client.setBody(body.data(), static_cast<int>(body.size()));
  out.ok = client.request(url, L"", L"Tavrimo7") && client.getStatus() == 200 &&
           client.getResponse() == "ok";
  return out;
}

// A PUT of body, which the caller keeps alive until the request is done.
TransferRequest Put(int port, const std::string& body) {
  TransferRequest r;
  r.method = "PUT";
  r.host = "127.0.0.1";
  r.port = port;
  r.target = "/o";
  r.body = body.data();
  r.bodyLength = body.size();
  return r;
}

// Four verbs are sent from two threads, and all four must arrive on connection 1. The 300000-byte
// PUT body must also arrive whole.
TEST(ConnectionReuseTest, RequestsToOneServerShareOneConnectionAcrossThreads) {
  KeepAlivePeer peer;
  const std::string big(300000, 'b');
  EXPECT_TRUE(Send(Url(peer.server.port()), L"GET").ok);
  EXPECT_TRUE(Send(Url(peer.server.port()), L"PUT", big).ok);
  // Another thread takes up the same kept connection.
  std::thread([&] {
    EXPECT_TRUE(Send(Url(peer.server.port()), L"POST", "form").ok);
    EXPECT_TRUE(Send(Url(peer.server.port()), L"DELETE").ok);
  }).join();
  EXPECT_EQ(peer.server.connections(), 1);
  auto seen = peer.requests();
  ASSERT_EQ(seen.size(), 4u);
  const char* lines[] = {"GET /o HTTP/1.1", "PUT /o HTTP/1.1", "POST /o HTTP/1.1", "DELETE /o HTTP/1.1"};
  for (size_t i = 0; i < seen.size(); ++i) {
    // Compares only the request line, the head up to its first CRLF.
    EXPECT_EQ(seen[i].request.head.substr(0, seen[i].request.head.find("\r\n")), lines[i]);
    EXPECT_EQ(seen[i].connection, 1);
  }
  EXPECT_EQ(seen[1].request.body, big);
  EXPECT_EQ(seen[2].request.body, "form");
}

TEST(ConnectionReuseTest, ConnectionCloseEndsTheConnectionAfterItsRequest) {
  KeepAlivePeer peer;
  ASSERT_TRUE(Send(Url(peer.server.port())).ok);
  // The server does not close by itself: the client does, as it said.
  ASSERT_TRUE(Send(Url(peer.server.port()), L"POST", "range", "Cookie: c=1\r\nConnection: Close\r\n").ok);
  // connection 1 is seen closed by the client. The third request then arrives on connection 2, so
  // the closed connection was not given out again.
  EXPECT_TRUE(peer.clientClosed(1));
  ASSERT_TRUE(Send(Url(peer.server.port())).ok);
  auto seen = peer.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].connection, 1) << "an open connection may carry the closing request";
  EXPECT_NE(seen[1].request.head.find("\r\nConnection: Close\r\n"), std::string::npos);
  EXPECT_EQ(seen[2].connection, 2);
}

TEST(ConnectionReuseTest, AConnectionTheServerClosedIsReplaced) {
  struct Case {
    const char* name;
    size_t body;
    size_t readBeforeClose;  // of the second request's body; npos: closes before it
    bool ok;
  };
  const Case cases[] = {
      {"closed while idle", 1000, std::string::npos, true},
      {"closed unanswered when the request came", 1000, 1000, true},
      {"closed unanswered when the request came, no body", 0, 0, true},
      // Far more than any closed connection takes: the server was reading
      // it, so the request fails instead of going out twice.
      {"cut after much of the body was read", 4 << 20, 1 << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> bodies;  // (connection, body) answered
    // Connection 1 answers one request. It then either returns at once or first reads the next
    // request's head plus readBeforeClose body bytes, and returning closes it. Later connections
    // answer every request and record its body.
    LoopbackServer server([&](int fd, LoopbackServer& s) {
      const int connection = s.connections();
      RawRequest r;
      if (connection == 1) {
        if (!ReadRequest(fd, r) || !SendAll(fd, kOk)) return;
        if (c.readBeforeClose != std::string::npos) ReadHeadAndSome(fd, c.readBeforeClose, r);
        return;  // closed
      }
      while (NextRequest(fd, s, r)) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          bodies.push_back({connection, r.body});
        }
        SendAll(fd, kOk);
      }
    });
    ASSERT_TRUE(Send(Url(server.port())).ok);
    // In the idle case, the sleep lets the close reach the client before the second request is
    // sent.
    if (c.readBeforeClose == std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the close arrives
    const std::string body(c.body, 'x');
    Outcome second = Send(Url(server.port()), L"PUT", body);
    EXPECT_EQ(second.ok, c.ok);
    if (c.ok) {
      std::lock_guard<std::mutex> lock(mutex);
      ASSERT_EQ(bodies.size(), 1u);
      EXPECT_EQ(bodies[0].first, 2);
      EXPECT_EQ(bodies[0].second, body);
      // The head once, then the body once, whatever went out twice.
      ASSERT_FALSE(second.sent.empty());
      // For example, a 1000-byte body gives two reports, the last being 1000. An empty body gives
      // a single report.
      EXPECT_EQ(second.sent.size(), c.body ? 2u : 1u);
      if (c.body) {
        EXPECT_EQ(second.sent.back(), c.body);
      }
    } else {
      std::lock_guard<std::mutex> lock(mutex);
      // In the 4 MiB case the server read 1 MiB before cutting, and connection 2 must receive
      // nothing.
      EXPECT_TRUE(bodies.empty()) << "the request was sent again";
    }
    // Whatever happened, the next request finds a working connection.
    EXPECT_TRUE(Send(Url(server.port())).ok);
  }
}

// The second request fails on the kept connection 1. The third request must then go out on a new
// connection 2, and connection 1 must be seen closed by the client within 5000 ms.
TEST(ConnectionReuseTest, AFailedOrStoppedRequestLeavesNoConnectionBehind) {
  struct Case {
    const char* name;
    size_t body;
    size_t readBody;         // body bytes the server reads before it misbehaves
    std::string answer;      // sent after that; the server then keeps the connection
    int stopAfterMs;         // > 0: the stop flag is set after this long
    size_t maxResponse;
    TransferCode code;
  };
  const std::string longBody = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'r');
  const Case cases[] = {
      {"stopped while the body goes out", 64 << 20, 1 << 20, "", 200, 64 << 20, TransferCode::Stopped},
      {"stopped while waiting for the answer", 10, 10, "", 200, 64 << 20, TransferCode::Stopped},
      {"answer above the size limit", 10, 10, longBody, 0, 50, TransferCode::TooLarge},
      {"answer that is not HTTP", 10, 10, "garbage\r\n\r\n", 0, 64 << 20, TransferCode::Receive},
      {"stopped with half an answer read", 10, 10,
       "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", 300, 64 << 20, TransferCode::Stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> firstClosedByClient{false};
    std::atomic<int> answeredOnLater{0};
    LoopbackServer server([&](int fd, LoopbackServer& s) {
      RawRequest r;
      if (s.connections() == 1) {
        // Answers the first PUT, then reads the second request's head and readBody body bytes. It
        // sends the case's answer if there is one, then waits for the client to close while
        // keeping the connection itself.
        if (!ReadRequest(fd, r) || !SendAll(fd, kOk)) return;
        ReadHeadAndSome(fd, c.readBody, r);
        if (!c.answer.empty()) SendAll(fd, c.answer);
        firstClosedByClient = ClosedByClient(fd, 5000);
        return;
      }
      while (NextRequest(fd, s, r)) {
        ++answeredOnLater;  // before the answer, which ends the client's wait
        SendAll(fd, kOk);
      }
    });
    const std::string none;
    TransferRequest first = Put(server.port(), none);
    // This request opens connection 1 and leaves it kept for the second request.
    ASSERT_EQ(HttpTransport().perform(first).code, TransferCode::Ok);

    const std::string body(c.body, 'y');
    TransferRequest second = Put(server.port(), body);
    second.maxResponseBytes = c.maxResponse;
    const auto start = std::chrono::steady_clock::now();
    // A stopAfterMs of 0 never stops. For example, the 64 MiB case has the server read only 1 MiB,
    // so sending stalls until the 200 ms stop.
    second.stopped = [&] {
      return c.stopAfterMs > 0 &&
             std::chrono::steady_clock::now() - start > std::chrono::milliseconds(c.stopAfterMs);
    };
    TransferResult result = HttpTransport().perform(second);
    EXPECT_EQ(result.code, c.code) << result.message;
    const std::string small = "z";
    TransferRequest third = Put(server.port(), small);
    EXPECT_EQ(HttpTransport().perform(third).code, TransferCode::Ok);
    // One answer on later connections means only the third request reached connection 2. The
    // failed second request was not sent again.
    EXPECT_EQ(answeredOnLater.load(), 1);
    EXPECT_EQ(server.connections(), 2);
    EXPECT_TRUE(firstClosedByClient.load());
  }
}

// Eight threads each send twelve PUTs to a peer that serves connections concurrently.
TEST(ConnectionReuseTest, ManyThreadsShareTheKeptConnections) {
  KeepAlivePeer peer(true);
  constexpr int kThreads = 8;
  constexpr int kEach = 12;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // The body length is (t*12+i)*997 % 200000. For example, t=1, i=0 gives 11964 bytes of
        // 'b', and t=0, i=0 gives an empty body. A body made of one letter shows whether bodies
        // from different threads got mixed.
        const std::string body((t * kEach + i) * 997 % 200000, static_cast<char>('a' + t));
        if (Send(Url(peer.server.port(), L"/t" + std::to_wstring(t)), L"PUT", body).ok) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), kThreads * kEach);
  // At most one connection per thread, so kept connections were shared rather than opened for each
  // request.
  EXPECT_LE(peer.server.connections(), kThreads);
  auto seen = peer.requests();
  ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
  for (const auto& s : seen) {
    // With t between 0 and 7, the thread number is the single digit at index 6.
    const int t = s.request.head[6] - '0';  // "PUT /tN"
    EXPECT_EQ(s.request.body, std::string(s.request.body.size(), static_cast<char>('a' + t)));
  }
}

TEST(ConnectionReuseTest, TlsConnectionsAndSessionsAreReusedOnlyWhereVerified) {
  TlsPeer peer;
  ASSERT_FALSE(peer.caFile().empty()) << "openssl could not make the test certificates";
  ASSERT_NE(peer.port(), 0) << "the HTTPS peer did not start";
  const std::wstring url = L"https://localhost:" + std::to_wstring(peer.port()) + L"/tls";
  // Returns HttpFailure::None on success, otherwise client.getFailure(). It stores the peer's
  // X-Connection and X-Resumed answer headers in the given strings.
  auto send = [&](std::string& connection, std::string& resumed) {
    HttpClient client;
    client.setStopFlag(MakeStopFlag());
    client.m_verb = L"PUT";
    const std::string body = "data";
    client.setBody(body.data(), 4);
    const bool ok = client.request(url, L"", L"Tavrimo7") && client.getStatus() == 200;
    connection = client.getHeader("X-Connection");
    resumed = client.getHeader("X-Resumed");
    return ok ? HttpFailure::None : client.getFailure();
  };
  // The CA file must be named in the environment before the first request so that verification
  // succeeds.
  setenv("SKYHAUL_CA_FILE", peer.caFile().c_str(), 1);
  std::string first, second, third, resumed;
  ASSERT_EQ(send(first, resumed), HttpFailure::None);
  ASSERT_EQ(send(second, resumed), HttpFailure::None);
  EXPECT_EQ(first, second) << "the verified connection is used again";
  // A new connection resumes the TLS session that the first one made.
  CloseIdleConnections();
  ASSERT_EQ(send(third, resumed), HttpFailure::None);
  EXPECT_NE(third, first);
  EXPECT_EQ(resumed, " yes");
  // Neither the connection nor the session serves a request that does not
  // trust that CA.
  unsetenv("SKYHAUL_CA_FILE");
  // Once the CA is unset, the same URL fails with Tls. Neither the kept connection nor the saved
  // session is used to get past verification.
  EXPECT_EQ(send(third, resumed), HttpFailure::Tls);
}

}  // namespace
