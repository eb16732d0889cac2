#pragma once
// The transfer core under the HTTP client: one HTTP/1.1 request over libcurl,
// driven on the calling thread. The request goes out exactly as given (target
// byte for byte, the caller's headers, one Content-Length, no Expect, no added
// Content-Type, no redirects followed); peer and host name are verified.
// Connections are kept alive and reused across requests and threads of the
// process, unless a request says "Connection: close".
// perform() blocks; abort() may be called from any other thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Brevak {
namespace Net {

// How far a failed request came.
enum class TransferPhase {
  BeforeHead,  // nothing or only part of the request head went out
  Body,        // the head went out, the body did not go out whole
  Response,    // the request went out; no complete response came back
};

enum class TransferCode {
  Ok,
  Stopped,     // the stop test said so, or abort() ran
  BadRequest,  // unusable URL, target or header line; nothing was sent
  Resolve,
  Connect,
  Tls,
  Send,
  Receive,
  Truncated,   // the response body ended before its announced length
  Timeout,     // connect timeout, nothing moved for the stall limit, or the
               // response not whole within the response limit
  TooLarge,    // the response body is above the limit
  Internal,
};

struct TransferResult {
  TransferCode code = TransferCode::Ok;
  std::string message;  // readable reason, empty on success
  TransferPhase phase = TransferPhase::BeforeHead;
  bool connected = false;  // the connection (and TLS) was established
  // The final response's status and head (status line and header lines, CR
  // LF each). Set whenever that head arrived whole, also when the transfer
  // failed after it (the body cut short, say).
  int status = 0;
  std::string rawHead;
  std::string body;
};

// Ten minutes. No sound answer takes that long: the storage services and
// the pages' web servers answer in well under a second, except S3's
// completion of a multipart upload, which AWS documents may take several
// minutes (the service keeps the connection alive meanwhile by sending
// blanks, which the stall limit alone would let run on for ever).
constexpr long kResponseLimitMs = 600000;

struct TransferRequest {
  std::string method = "POST";
  bool https = false;
  std::string host;
  int port = 80;
  std::string target = "/";  // sent byte for byte on the request line
  std::string agent;         // User-Agent
  // Request header lines without line ends. A Content-Length among them is
  // dropped: the real body length is always sent, once.
  std::vector<std::string> headers;
  const char* body = nullptr;
  size_t bodyLength = 0;
  size_t chunkSize = 0x20000;

  long connectTimeoutMs = 30000;
  long stallLimitMs = 120000;  // nothing sent or received for this long fails
  // The response must be whole within this long after the request went out
  // whole (or after a final response began, if that came first): a server
  // that trickles its answer cannot hold the request for ever. See
  // kResponseLimitMs.
  long responseLimitMs = kResponseLimitMs;
  // Head and body each; the services' answers are a few KB.
  size_t maxResponseBytes = 1u << 20;
  // CA certificates to trust instead of the system store; empty: the system's.
  std::string caFile;

  // Server credentials, used when user and password are both set: Basic
  // goes with the first request, NTLM answers the server's challenge on the
  // same connection.
  enum class Auth { None, Basic, Ntlm };
  Auth auth = Auth::None;
  std::string user;
  std::string password;
  // A final response head without Content-Length ends the transfer after the
  // head (TransferCode::Receive, status and head kept): its body is not read.
  bool requireContentLength = false;

  // Called on the perform() thread; none of them may throw.
  std::function<bool()> stopped;                       // polled at least every 100 ms
  std::function<void()> onConnected;                   // connection (and TLS) established
  std::function<void(unsigned long)> onHeadSent;       // bytes of the request head
  std::function<void(unsigned long)> onChunkSent;      // bytes of one finished body chunk
};

class HttpTransport {
 public:
  HttpTransport();
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  TransferResult perform(const TransferRequest& request);

  // Makes a running perform() end with TransferCode::Stopped at once. Does
  // nothing when no perform() runs.
  void abort();

  struct Running;

 private:
  std::mutex m_mutex;         // guards m_running against abort()
  Running* m_running = nullptr;
};

// Closes the connections kept open for reuse. Connections stay open after a
// whole request, for the next request to the same scheme, host and port
// from any thread, for at most a minute; a library about to be unloaded
// calls this once no request runs.
void CloseIdleConnections();

// The response limit of requests: $SKYHAUL_RESPONSE_LIMIT_MS when it is a
// whole number of milliseconds below kResponseLimitMs (tests lower it to
// see a trickled answer end), else kResponseLimitMs.
long ConfiguredResponseLimitMs();

// The CA file that HTTPS requests trust: $SKYHAUL_CA_FILE when set and not
// empty, else empty (the system store).
std::string ConfiguredCaFile();

}  // namespace Net
}  // namespace Brevak
