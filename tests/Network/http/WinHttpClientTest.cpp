// The second HTTP client: its writes and their reports, the status read
// before the body, responses without Content-Length, server credentials by
// the scheme's exact text (over https only), failures and stops.
#include "src/Network/http/WinHttpClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/HttpHeader.h"
#include "foundation/MemFile.h"
#include "foundation/StringUtil.h"
#include "tests/Network/http/LoopbackServer.h"
#include "tests/Network/http/WebServerPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

std::wstring LoopbackUrl(int port, const std::wstring& path) {
  return L"http://127.0.0.1:" + std::to_wstring(port) + path;
}

// What one request reported through its result and signals.
struct Outcome {
  bool ok = false;
  std::vector<unsigned long> sent;
  std::vector<unsigned long> errors;
  Clock::duration took{};
};

// Runs one request and records what it reported: every write size from m_sigSent and every code
// from m_sigError, in order, along with the time request() took.
Outcome Send(WinHttpClient& client, const std::wstring& url) {
  Outcome out;
  client.m_sigSent.connect([&](unsigned long n) { out.sent.push_back(n); });
  client.m_sigError.connect([&](unsigned long code) { out.errors.push_back(code); });
  // A stop flag is installed only when the test has set none, so a flag set beforehand (already
  // true, or shared with a stopper thread) stays in use.
  if (!client.m_stop) client.m_stop = MakeStopFlag();
  const Clock::time_point start = Clock::now();
  out.ok = client.request(url);
  out.took = Clock::now() - start;
  return out;
}

// With 131072-byte chunks, a 131073-byte body goes out as writes of 131072 and 1, and a
// 262145-byte body as 131072, 131072 and 1; an empty body makes no reported write.
TEST(WinHttpClientTest, TheBodyGoesOutInWritesOfOneChunkEachReported) {
  const struct {
    size_t size;
    std::vector<unsigned long> writes;
  } cases[] = {
      {0, {}},
      {131073, {131072, 1}},
      {262145, {131072, 131072, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // A new server per case, so requests holds only this case's request.
    RecordingServer peer;
    const std::string body(c.size, 'w');
    WinHttpClient client;
    client.m_headers = L"Accept: */*\r\nx-form: 1\r\n";
    client.setBody(body.data(), static_cast<int>(body.size()));
    const Outcome out = Send(client, LoopbackUrl(peer.server.port(), L"/up?x=1"));
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(client.m_status, 200);
    EXPECT_EQ(client.m_response, "ok");
    EXPECT_EQ(out.sent, c.writes);  // the request head is not reported
    EXPECT_TRUE(out.errors.empty());
    ASSERT_EQ(peer.requests.size(), 1u);
    const RawRequest& r = peer.requests[0];
    EXPECT_EQ(r.head.substr(0, r.head.find("\r\n")), "POST /up?x=1 HTTP/1.1");
    // m_headers does not carry this User-Agent, so the client adds it itself next to the test's
    // own header lines.
    EXPECT_NE(r.head.find("\r\nUser-Agent: Tavrimo7\r\n"), std::string::npos);
    EXPECT_NE(r.head.find("\r\nx-form: 1\r\n"), std::string::npos);
    EXPECT_NE(r.head.find("\r\nContent-Length: " + std::to_string(c.size) + "\r\n"), std::string::npos);
    EXPECT_EQ(r.body, body);
  }
}

// The status is read first: a response whose body is not read whole fails
// with its status kept. Without Content-Length the body is not waited for.
TEST(WinHttpClientTest, ResponsesAndTheirBodies) {
  // In the NUL case the answer's length, 43, is given so that the string keeps the NUL: a 17-byte
  // status line, 19 bytes of Content-Length, the 2-byte blank line and the 5 body bytes "ab", NUL,
  // "ok".
  const struct {
    const char* name;
    std::string answer;
    bool holdOpen;  // the connection stays open after the answer
    bool ok;
    int status;
    std::string response;
    std::vector<unsigned long> errors;
  } cases[] = {
      {"with Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, true, 200, "ok", {}},
      {"an error status is a response", "HTTP/1.1 500 Oops\r\nContent-Length: 5\r\n\r\nerror", false, true, 500,
       "error", {}},
      {"the body up to its first NUL", std::string("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab\0ok", 43),
       false, true, 200, "ab", {}},
      {"no Content-Length, closed", "HTTP/1.1 200 OK\r\n\r\nok", false, false, 200, "", {}},
      {"no Content-Length, held open", "HTTP/1.1 200 OK\r\n\r\nok", true, false, 200, "", {}},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", true, false, 200,
       "", {}},
      {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nok", false, false, 200, "", {}},
      {"closed without an answer", "", false, false, 0, "", {2}},
      {"not HTTP", "garbage\r\n\r\n", false, false, 0, "", {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler reads the whole request before answering, so the client's writes end before the
    // answer comes. With holdOpen it then waits until the server is destroyed at the end of this
    // iteration, which keeps the connection open.
    LoopbackServer server([&](int fd, LoopbackServer& s) {
      RawRequest r;
      ReadRequest(fd, r);
      SendAll(fd, c.answer);
      if (c.holdOpen) s.stall();
    });
    WinHttpClient client;
    const std::string body = "form";
    client.setBody(body.data(), static_cast<int>(body.size()));
    const Outcome out = Send(client, LoopbackUrl(server.port(), L"/"));
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(client.m_status, c.status);
    EXPECT_EQ(client.m_response, c.response);
    // Only the cases where no status line arrived expect an error signal, with code 2; a failed
    // body keeps its status and signals nothing.
    EXPECT_EQ(out.errors, c.errors);
    // This bound matters for the held-open cases: the client must not wait for the server to close
    // when no length is given.
    EXPECT_LT(out.took, std::chrono::seconds(5));
  }
}

TEST(WinHttpClientTest, ConnectionRefusedOrNoHostFailWithoutASignal) {
  // A refused port, an ftp URL and an empty URL each fail with no status and report neither writes
  // nor errors.
  for (const std::wstring& url : {LoopbackUrl(ClosedPort(), L"/"), std::wstring(L"ftp://127.0.0.1/x"), std::wstring()}) {
    WinHttpClient client;
    const Outcome out = Send(client, url);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(client.m_status, 0);
    EXPECT_TRUE(out.errors.empty());
    EXPECT_TRUE(out.sent.empty());
  }
}

// Credentials go only over https, as NTLM when the scheme is "ntlm" exactly
// and as Basic otherwise; the peer checks the user and the password (the
// NTLM proof too).
TEST(WinHttpClientTest, CredentialsByTheSchemesExactTextOverHttpsOnly) {
  // Fault texts that make the peer demand this user and password: by Basic on /basic and by NTLM
  // on /ntlm.
  const std::string basic = R"({"match":"/basic","action":"basic","user":"bob","password":"pa:ss word"})";
  const std::string ntlm = R"({"match":"/ntlm","action":"ntlm","user":"bob","password":"pa:ss word"})";
  WebServerPeer secure({basic, ntlm}, true);
  WebServerPeer plain({basic});
  // The client trusts the test CA through this variable while the cases run; it is removed before
  // the untrusted check below.
  setenv("SKYHAUL_CA_FILE", secure.caFile().c_str(), 1);
  const struct {
    const char* name;
    const WebServerPeer& peer;
    std::string path;
    std::wstring scheme, user, password;
    int status;
    std::vector<std::string> authorizations;  // as the peer logged them, one per request
  } cases[] = {
      {"ntlm answers the challenge", secure, "/ntlm", L"ntlm", L"bob", L"pa:ss word", 200,
       {"NTLM type-1", "NTLM type-3"}},
      {"NTLM in capitals is Basic", secure, "/basic", L"NTLM", L"bob", L"pa:ss word", 200, {"Basic"}},
      {"NTLM in capitals fails an NTLM server", secure, "/ntlm", L"NTLM", L"bob", L"pa:ss word", 401, {"Basic"}},
      {"any other scheme is Basic", secure, "/basic", L"", L"bob", L"pa:ss word", 200, {"Basic"}},
      {"a wrong password", secure, "/basic", L"Basic", L"bob", L"wrong", 401, {"Basic"}},
      {"a wrong NTLM password", secure, "/ntlm", L"ntlm", L"bob", L"wrong", 401, {"NTLM type-1", "NTLM type-3"}},
      {"no password, no credentials", secure, "/basic", L"Basic", L"bob", L"", 401, {""}},
      {"never over plain http", plain, "/basic", L"Basic", L"bob", L"pa:ss word", 401, {""}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // The ?case= index makes each path unique, so requests(path) returns only this case's
    // requests, including both of the NTLM handshake.
    const std::string path = c.path + "?case=" + std::to_string(i);
    WinHttpClient client;
    client.m_authScheme = c.scheme;
    client.m_user = c.user;
    client.m_password = c.password;
    HttpHeader header;
    MemFile form;
    form.addField("a", "1");
    form.endForm();
    // The headers of a default HttpHeader, with a one-field form as the body.
    client.m_headers = AnsiToWide(header.text());
    client.setBody(form.getBuffer(), form.size());
    const Outcome out = Send(client, c.peer.url(path));
    // A 401 still counts as a response: ok is true in every case, and the status tells success
    // from refusal.
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(client.m_status, c.status);
    std::vector<std::string> seen;
    for (const Json::Value& request : c.peer.requests(path)) {
      std::string authorization;
      // A request without an Authorization header adds "", which is how the cases say that no
      // credentials went.
      LoggedHeader(request, "Authorization", &authorization);
      seen.push_back(authorization);
    }
    EXPECT_EQ(seen, c.authorizations);
  }
  unsetenv("SKYHAUL_CA_FILE");

  // https is verified as HttpClient verifies it: without the test's CA the
  // peer is not trusted and nothing is sent.
  WinHttpClient untrusted;
  const Outcome out = Send(untrusted, secure.url("/basic?untrusted"));
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(untrusted.m_status, 0);
  EXPECT_TRUE(secure.requests("/basic?untrusted").empty());
}

TEST(WinHttpClientTest, AStopBeforeTheRequestOpensNothing) {
  RecordingServer peer;
  WinHttpClient client;
  client.m_stop = MakeStopFlag();
  *client.m_stop = true;
  const Outcome out = Send(client, LoopbackUrl(peer.server.port(), L"/"));
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.sent.empty());
  EXPECT_TRUE(out.errors.empty());
  // Gives any connection the client might have opened time to be accepted before the count is
  // read.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(peer.server.connections(), 0);
}

TEST(WinHttpClientTest, AStopDuringTheRequestEndsItAtOnce) {
  // Each case stops by the flag or by abort(), either while the server holds its answer or while a
  // 64 MiB body is stuck unread.
  for (const StalledRequest& c : kStalledRequests) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(StallingHandler(c));
    const std::string body(c.body, 's');
    WinHttpClient client;
    StopFlag stop = MakeStopFlag();
    client.m_stop = stop;
    client.setBody(body.data(), static_cast<int>(body.size()));
    Clock::time_point stoppedAt;
    // StopLater fires 300 ms after this call and records that moment in stoppedAt.
    std::thread stopper = StopLater(c, stop, [&client] { client.abort(); }, stoppedAt);
    const Outcome out = Send(client, LoopbackUrl(server.port(), L"/"));
    // Taken before joining the stopper, so that only the client's return is measured.
    const Clock::time_point returnedAt = Clock::now();
    stopper.join();
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(client.m_status, 0);
    EXPECT_TRUE(out.errors.empty());
    // The request must end within a second of the stop, far sooner than the stalled server would
    // release it.
    EXPECT_LT(returnedAt - stoppedAt, std::chrono::seconds(1));
  }
}

}  // namespace
