/*
 * Exercises HttpClient against local peers from LoopbackServer and TlsPeer. Each test sets the
 * verb, headers and body on a fresh client and calls SendWith, which routes the client's sent and
 * error signals into an Outcome and runs request. Results are checked from three sides: the bytes
 * the peer recorded, the client's status, response, headers and failure kind, and the values the
 * signals carried. Stops come from a shared StopFlag or from abort on another thread. The TLS and
 * proxy tests set environment variables before building the client and unset them afterwards, so
 * later tests do not inherit them.
 */
#include "src/Network/http/HttpClient.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "src/Biz/Log.h"
#include "tests/Network/http/LoopbackServer.h"
#include "tests/Network/http/TlsPeer.h"
#include "foundation/HttpHeader.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

std::wstring BaseUrl(int port, const char* host = "127.0.0.1", const char* scheme = "http") {
  std::ostringstream url;
  url << scheme << "://" << host << ":" << port;
  std::string s = url.str();
  return std::wstring(s.begin(), s.end());
}

// What one request reported through its signals and result.
struct Outcome {
  bool ok = false;
  std::vector<unsigned long> sent;
  std::vector<unsigned int> errors;
};

// The slots capture out by reference, so they are only meaningful while this call runs; each call
// connects new ones.
Outcome SendWith(HttpClient& client, const std::wstring& url, const std::wstring& object = L"") {
  Outcome out;
  client.m_sigSent.connect([&](unsigned long n) { out.sent.push_back(n); });
  client.m_sigError.connect([&](unsigned int code) { out.errors.push_back(code); });
  // A stop flag is installed only when the test has not set one, so a flag the test preset,
  // possibly already true, is kept.
  if (!client.m_stop) client.setStopFlag(MakeStopFlag());
  // The third argument is what the peer must see as the User-Agent line.
  out.ok = client.request(url, object, L"Tavrimo7");
  return out;
}

// Splits the head on CRLF and stops at the first empty line (end == start), so the blank line that
// ends the head and anything after it are left out; e.g. "A\r\nB\r\n\r\n" gives {"A", "B"}.
std::vector<std::string> HeadLines(const std::string& head) {
  std::vector<std::string> lines;
  size_t start = 0, end;
  while ((end = head.find("\r\n", start)) != std::string::npos && end > start) {
    lines.push_back(head.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Returns every line whose name matches in any letter case and is followed directly by a colon,
// duplicates included, so callers can count them. The l[n] == ':' test keeps a lookup of "Content"
// from matching "Content-Type", and l.size() > n guards that index.
std::vector<std::string> Named(const std::vector<std::string>& lines, const char* name) {
  std::vector<std::string> found;
  size_t n = std::strlen(name);
  for (const auto& l : lines)
    if (l.size() > n && l[n] == ':' && strncasecmp(l.c_str(), name, n) == 0) found.push_back(l);
  return found;
}

// The client must send the caller's headers as given, except that Content-Length is always
// recomputed from the body. It must add no Expect or Transfer-Encoding, and a non-empty object
// must replace the URL path as the request target.
TEST(HttpClientTest, RawRequestIsSentAsBuilt) {
  HttpHeader signedPut;
  // Dropping the default Content-Type is why the signed case expects no Content-Type line at all.
  signedPut.m_headers.erase("Content-Type");
  signedPut.set("x-amz-date", "20240101T000000Z");
  signedPut.setContentLength(5);
  HttpHeader form;
  struct Case {
    const char* name;
    std::wstring verb;
    std::string headers;
    std::string body;
    std::wstring urlPath;  // after host and port
    std::wstring object;
    std::string requestLine;
    std::vector<std::string> mustHave;  // exact lines
    int contentTypes;
  };
  // Case one shows the object sent verbatim, with no dot-segment removal or percent decoding. Case
  // two sends 2 << 20 = 2097152 bytes in a single request. Case three shows a wrong caller length
  // of 99 replaced by the real 3.
  const Case cases[] = {
      {"signed PUT, exact target", L"PUT", signedPut.text(), "hello", L"/ignored",
       L"/bucket/a/../b%20c?partNumber=1&uploadId=x",
       "PUT /bucket/a/../b%20c?partNumber=1&uploadId=x HTTP/1.1",
       {"Accept: */*", "x-amz-date: 20240101T000000Z", "Content-Length: 5"}, 0},
      {"multipart POST above a mebibyte", L"POST", form.text(), std::string(2 << 20, 'x'),
       L"/up?x=1", L"", "POST /up?x=1 HTTP/1.1",
       {"Content-Type: multipart/form-data; boundary=" + form.m_boundary,
        "Content-Length: 2097152"},
       1},
      {"POST without Content-Type, wrong length given", L"POST",
       "Content-Length: 99\r\nx-a: 1\r\n", "abc", L"", L"", "POST / HTTP/1.1",
       {"x-a: 1", "Content-Length: 3"}, 0},
      {"DELETE without body", L"DELETE", "x-b: 2\r\n", "", L"/k", L"", "DELETE /k HTTP/1.1",
       {"Content-Length: 0"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingServer peer;
    HttpClient client;
    client.m_verb = c.verb;
    client.setHeaders(c.headers);
    client.setBody(c.body.data(), static_cast<int>(c.body.size()));
    Outcome out = SendWith(client, BaseUrl(peer.server.port()) + c.urlPath, c.object);
    ASSERT_TRUE(out.ok) << client.getFailureText();
    EXPECT_EQ(client.getStatus(), 200);
    ASSERT_EQ(peer.requests.size(), 1u);
    const RawRequest& r = peer.requests[0];
    auto lines = HeadLines(r.head);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.requestLine);
    EXPECT_EQ(Named(lines, "Host"),
              std::vector<std::string>{"Host: 127.0.0.1:" + std::to_string(peer.server.port())});
    EXPECT_EQ(Named(lines, "User-Agent"), std::vector<std::string>{"User-Agent: Tavrimo7"});
    // Exactly one Content-Length, even when the caller supplied its own, and even for a DELETE
    // with no body, where it reads 0.
    EXPECT_EQ(Named(lines, "Content-Length").size(), 1u);
    EXPECT_TRUE(Named(lines, "Expect").empty());
    EXPECT_TRUE(Named(lines, "Transfer-Encoding").empty());
    EXPECT_EQ(Named(lines, "Content-Type").size(), static_cast<size_t>(c.contentTypes));
    for (const std::string& line : c.mustHave)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // Nothing but the caller's Accept: libcurl adds none of its own.
    EXPECT_EQ(Named(lines, "Accept").size(), c.headers.find("Accept:") != std::string::npos ? 1u : 0u);
    EXPECT_EQ(r.body, c.body);
  }
}

// The sent signal fires once for the whole head and then once per body chunk of at most 131072
// bytes; e.g. 262145 = 2 × 131072 + 1 gives {head, 131072, 131072, 1}, and an empty body adds
// nothing after the head.
TEST(HttpClientTest, BytesSentOnceForTheHeadAndOncePerChunk) {
  struct Case {
    size_t size;
    std::vector<unsigned long> chunks;
  };
  const Case cases[] = {
      {0, {}},
      {131073, {131072, 1}},
      {262145, {131072, 131072, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    RecordingServer peer;
    std::string body(c.size, 'b');
    HttpClient client;
    client.m_verb = L"PUT";
    client.setHeaders("Accept: */*\r\n");
    client.setBody(body.data(), static_cast<int>(body.size()));
    Outcome out = SendWith(client, BaseUrl(peer.server.port()) + L"/o");
    ASSERT_TRUE(out.ok) << client.getFailureText();
    ASSERT_EQ(peer.requests.size(), 1u);
    // The first expected value is the size of the head the peer recorded, including the blank line
    // that ends it.
    std::vector<unsigned long> expected{static_cast<unsigned long>(peer.requests[0].head.size())};
    expected.insert(expected.end(), c.chunks.begin(), c.chunks.end());
    EXPECT_EQ(out.sent, expected);
    EXPECT_EQ(peer.requests[0].body.size(), c.size);
  }
}

// A 404 is a completed request: ok is true, the failure is None and no error signal fires, while
// status, body and headers are read just as for a 200.
TEST(HttpClientTest, AnyStatusIsAResponse) {
  const std::string error = "<Error><Code>NoSuchKey</Code></Error>";
  LoopbackServer server([&](int fd, LoopbackServer&) {
    RawRequest r;
    ReadRequest(fd, r);
    SendAll(fd, "HTTP/1.1 404 Not Found\r\nETag: \"9a0364b9e99bb480dd25e1f0284c8555\"\r\n"
                "X-Dup: first\r\nx-dup: second\r\nX-Dup: third\r\nContent-Length: " +
                    std::to_string(error.size()) + "\r\n\r\n" + error);
  });
  HttpClient client;
  Outcome out = SendWith(client, BaseUrl(server.port()) + L"/missing");
  ASSERT_TRUE(out.ok) << client.getFailureText();
  EXPECT_EQ(client.getStatus(), 404);
  EXPECT_EQ(client.getResponse(), error);
  // Header values keep the space that follows the colon.
  EXPECT_EQ(client.getHeader("ETag"), " \"9a0364b9e99bb480dd25e1f0284c8555\"");
  // Names in any letter case, as HTTP has them; the first received wins.
  EXPECT_EQ(client.getHeader("etag"), " \"9a0364b9e99bb480dd25e1f0284c8555\"");
  EXPECT_EQ(client.getHeader("X-Dup"), " first");
  EXPECT_EQ(client.getHeader("X-DUP"), " first");
  EXPECT_EQ(client.getFailure(), HttpFailure::None);
  EXPECT_TRUE(out.errors.empty());
}

TEST(HttpClientTest, RedirectIsAStatusNotFollowed) {
  LoopbackServer server([](int fd, LoopbackServer&) {
    RawRequest r;
    ReadRequest(fd, r);
    SendAll(fd, "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n");
  });
  HttpClient client;
  Outcome out = SendWith(client, BaseUrl(server.port()) + L"/x");
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(client.getStatus(), 302);
  EXPECT_EQ(client.getHeader("Location"), " /elsewhere");
  // A single connection shows that no second request went to /elsewhere.
  EXPECT_EQ(server.connections(), 1);
}

TEST(HttpClientTest, StopBeforeTheCallOpensNothing) {
  RecordingServer peer;
  HttpClient client;
  StopFlag stop = MakeStopFlag();
  *stop = true;
  client.setStopFlag(stop);
  Outcome out = SendWith(client, BaseUrl(peer.server.port()) + L"/x");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(client.getFailure(), HttpFailure::Stopped);
  EXPECT_TRUE(out.sent.empty());
  EXPECT_TRUE(out.errors.empty());
  // The pause gives a late connection attempt time to reach the server before the count is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(peer.server.connections(), 0);
}

// In each stalled case a helper thread stops the request 300 ms in, either through the flag or
// through abort. The request must return within one second of that with Stopped, status 0 and no
// error signal.
TEST(HttpClientTest, StopFromAnotherThreadEndsAStalledRequest) {
  for (const StalledRequest& c : kStalledRequests) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(StallingHandler(c));
    std::string body(c.body, 's');
    HttpClient client;
    StopFlag stop = MakeStopFlag();
    client.setStopFlag(stop);
    client.setBody(body.data(), static_cast<int>(body.size()));
    Clock::time_point stoppedAt;
    std::thread stopper = StopLater(c, stop, [&client] { client.abort(); }, stoppedAt);
    Outcome out = SendWith(client, BaseUrl(server.port()) + L"/x");
    Clock::time_point returnedAt = Clock::now();
    // Joining first makes sure stoppedAt has been written before it is read.
    stopper.join();
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(client.getFailure(), HttpFailure::Stopped);
    EXPECT_TRUE(out.errors.empty());
    EXPECT_EQ(client.getStatus(), 0);
    EXPECT_LT(returnedAt - stoppedAt, std::chrono::seconds(1));
  }
}

TEST(HttpClientTest, AbortOutsideARequestDoesNothing) {
  RecordingServer peer;
  HttpClient client;
  client.abort();  // before: the request still runs
  Outcome out = SendWith(client, BaseUrl(peer.server.port()) + L"/x");
  ASSERT_TRUE(out.ok);
  client.abort();  // after: the results stay
  EXPECT_EQ(client.getStatus(), 200);
  EXPECT_EQ(client.getResponse(), "ok");
  EXPECT_EQ(client.getFailure(), HttpFailure::None);
}

TEST(HttpClientTest, ConnectionRefused) {
  HttpClient client;
  Outcome out = SendWith(client, BaseUrl(ClosedPort()) + L"/x");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(client.getStatus(), 0);
  // Error code 1 appears for connect and TLS failures in these tests, and 2 for broken responses.
  EXPECT_EQ(out.errors, std::vector<unsigned int>{1});
  EXPECT_EQ(client.getFailure(), HttpFailure::Connect);
  EXPECT_STREQ(HttpFailureName(client.getFailure()), "connect");
  EXPECT_FALSE(client.getFailureText().empty());
  EXPECT_TRUE(out.sent.empty());
}

// Status stays 0 even when a valid status line arrived, as in the first two cases; the chunk size
// 10 is hexadecimal, so 16 bytes are promised and only 10 are sent.
TEST(HttpClientTest, BrokenResponsesFail) {
  struct Case {
    const char* name;
    std::string answer;  // sent, then the connection closes
    HttpFailure failure;
  };
  const Case cases[] = {
      {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789",
       HttpFailure::Truncated},
      {"chunked body cut short",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n0123456789",
       HttpFailure::Truncated},
      {"closed without an answer", "", HttpFailure::Receive},
      {"not HTTP", "garbage\r\n\r\n", HttpFailure::Receive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server([&](int fd, LoopbackServer&) {
      RawRequest r;
      ReadRequest(fd, r);
      SendAll(fd, c.answer);
    });
    HttpClient client;
    Outcome out = SendWith(client, BaseUrl(server.port()) + L"/x");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(client.getFailure(), c.failure) << client.getFailureText();
    EXPECT_EQ(client.getStatus(), 0);
    EXPECT_EQ(out.errors, std::vector<unsigned int>{2});
  }
}

TEST(HttpClientTest, SecretHeadersAreNotLogged) {
  TempDir dir;
  // The state folder points at a temporary directory before the log is initialised, so the file
  // read back holds only this test's output.
  setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
  Log::instance().init(true, "http.log");
  LoopbackServer server([](int fd, LoopbackServer&) {
    RawRequest r;
    ReadRequest(fd, r);
    SendAll(fd, "HTTP/1.1 200 OK\r\nSet-Cookie: id=secret-set\r\nContent-Length: 2\r\n\r\nok");
  });
  HttpClient client;
  client.setHeaders(
      "Authorization: AWS4-HMAC-SHA256 Credential=AKID/secret-sig\r\n"
      "Cookie: session=secret-cookie\r\nx-amz-security-token: secret-token\r\nx-amz-date: 1\r\n");
  Outcome out = SendWith(client, BaseUrl(server.port()) + L"/x");
  ASSERT_TRUE(out.ok);
  std::string log = ReadFileBytes(Log::LogFolder() + "/http.log");
  EXPECT_NE(log.find("Authorization: <redacted>"), std::string::npos);
  EXPECT_NE(log.find("Cookie: <redacted>"), std::string::npos);
  EXPECT_NE(log.find("Set-Cookie: <redacted>"), std::string::npos);
  EXPECT_NE(log.find("x-amz-date: 1"), std::string::npos);
  EXPECT_NE(log.find("HTTP状态码：200"), std::string::npos);
  // No "secret" anywhere also covers x-amz-security-token, whose redacted form is not checked on
  // its own.
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

TEST(HttpClientTest, TlsPeerIsVerified) {
  TlsPeer peer;
  ASSERT_FALSE(peer.caFile().empty()) << "openssl could not make the test certificates";
  ASSERT_NE(peer.port(), 0) << "the HTTPS peer did not start";
  struct Case {
    const char* name;
    const char* host;
    bool trustTestCa;
    bool ok;
  };
  const Case cases[] = {
      {"trusted certificate", "localhost", true, true},
      {"unknown authority", "localhost", false, false},
      {"wrong host name", "127.0.0.1", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.trustTestCa)
      setenv("SKYHAUL_CA_FILE", peer.caFile().c_str(), 1);
    else
      unsetenv("SKYHAUL_CA_FILE");
    HttpClient client;
    client.m_verb = L"PUT";
    std::string body = "data";
    client.setBody(body.data(), static_cast<int>(body.size()));
    Outcome out = SendWith(client, BaseUrl(peer.port(), c.host, "https") + L"/tls");
    EXPECT_EQ(out.ok, c.ok) << client.getFailureText();
    if (c.ok) {
      EXPECT_EQ(client.getStatus(), 200);
      EXPECT_EQ(client.getResponse(), "tls-ok");
    } else {
      EXPECT_EQ(client.getFailure(), HttpFailure::Tls) << client.getFailureText();
      EXPECT_EQ(client.getStatus(), 0);
      EXPECT_EQ(out.errors, std::vector<unsigned int>{1});
    }
  }
  // Unset here so that later tests run without the test authority.
  unsetenv("SKYHAUL_CA_FILE");
}

}  // namespace

namespace {

// A proxy from the environment carries the request unchanged in a tunnel.
TEST(HttpClientTest, ProxyFromTheEnvironmentTunnelsTheExactRequest) {
  std::string connectLine;
  RawRequest tunnelled;
  // The proxy reads the CONNECT request, reports the tunnel as established, and then serves the
  // tunnelled request itself on the same connection.
  LoopbackServer proxy([&](int fd, LoopbackServer&) {
    RawRequest connect;
    if (!ReadRequest(fd, connect)) return;
    connectLine = connect.head.substr(0, connect.head.find("\r\n"));
    SendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
    // The proxy answers as the origin itself.
    if (ReadRequest(fd, tunnelled)) SendAll(fd, "HTTP/1.1 204 No Content\r\n\r\n");
  });
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
  // Both no_proxy spellings are cleared so nothing exempts the origin from the proxy.
  setenv("http_proxy", proxyUrl.c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  HttpClient client;
  client.m_verb = L"PUT";
  std::string body = "abc";
  client.setBody(body.data(), 3);
  // The origin is under the reserved .invalid domain, so a 204 can only have come through the
  // proxy. The object again replaces the URL path, and %2F must stay encoded.
  Outcome out = SendWith(client, L"http://origin.invalid:8081/ignored", L"/b/k%2F1?uploadId=7");
  // Unset before any assertion, so a failing ASSERT cannot leave the proxy set for later tests.
  unsetenv("http_proxy");
  ASSERT_TRUE(out.ok) << client.getFailureText();
  EXPECT_EQ(client.getStatus(), 204);
  EXPECT_EQ(connectLine, "CONNECT origin.invalid:8081 HTTP/1.1");
  EXPECT_EQ(tunnelled.head.substr(0, tunnelled.head.find("\r\n")),
            "PUT /b/k%2F1?uploadId=7 HTTP/1.1");
  EXPECT_EQ(tunnelled.body, "abc");
}

}  // namespace
