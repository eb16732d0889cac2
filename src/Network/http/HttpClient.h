#pragma once
// One HTTP or HTTPS request in one blocking call on the caller's thread: the
// header block as given, the body written from the caller's buffer in chunks
// of 131,072 bytes with a bytes-sent report for the request head and one per
// chunk, then the response headers, body and status. One client serves one
// request. abort() may be called from any thread; the signals are emitted on
// the thread that runs request().
#include <boost/signals2/signal.hpp>

#include <map>
#include <memory>
#include <string>

#include "src/Network/http/SplitUrl.h"
#include "foundation/StopFlag.h"
#include "platform/sigslot.h"

namespace Brevak {
namespace Net {
class HttpTransport;
}
}  // namespace Brevak

// Why the last request() returned false. A request that got a status (any
// status, 404 or 500 included) has HttpFailure::None.
enum class HttpFailure : int {
  None = 0,
  Stopped = 1,     // the stop flag was set, or abort() ran: not a failure to report
  BadRequest = 2,  // the URL or the request target cannot be sent; nothing was sent
  Resolve = 3,     // the host name was not found
  Connect = 4,     // no connection (refused, unreachable, connect timeout)
  Tls = 5,         // TLS handshake failed or the certificate was not trusted
  Send = 6,        // the connection failed while the request went out
  Receive = 7,     // no valid response (connection closed, malformed head)
  Truncated = 8,   // the response body was cut off
  Timeout = 9,     // nothing moved for the stall limit, or the response was
                   // not whole within the response limit
  Internal = 10,   // the transport could not be set up
};

// A short stable English name of the code ("none", "stopped", "connect", ...).
const char* HttpFailureName(HttpFailure failure);

// The value of a response header, its name compared without regard to case
// (as HTTP and WinInet's header queries do); "" when absent.
std::string FindHeader(const std::map<std::string, std::string>& headers, const std::string& name);

class HttpClient : public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  HttpClient();
  ~HttpClient() override;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The request header block: "Name: value" lines each ended by CR LF
  // (normally HttpHeader::text()). A Content-Length line in it is replaced by
  // the real body length.
  void setHeaders(const std::string& text);
  // The caller keeps the bytes alive until request() returns.
  void setBody(const char* data, int length);
  void setStopFlag(StopFlag flag);

  // Runs the request. objectPath, when not empty, is sent as the request
  // target byte for byte instead of the URL's path and query (the URL then
  // gives only scheme, host and port). True when a status was received:
  // whatever the status. False when stopped (getFailure() == Stopped) or when
  // the request failed (getFailure() tells why, getFailureText() in words).
  // Virtual so that tests can play the service without a network.
  virtual bool request(const std::wstring& url, const std::wstring& objectPath, const std::wstring& agent);

  int& getStatus();
  std::string& getResponse();
  // The value of the header of this name in any letter case, with its
  // leading blank; the first of repeated headers wins; empty when absent.
  std::string getHeader(const std::string& name);

  // Ends a running request() at once (it returns false, failure Stopped).
  // Safe from any thread; does nothing when no request is running.
  void abort();

  HttpFailure getFailure() const { return m_failure; }
  const std::string& getFailureText() const { return m_failureText; }

  // 1: the request head could not be sent (no connection, TLS refused);
  // 2: the response head, body or status could not be read.
  boost::signals2::signal<void(unsigned int)> m_sigError;
  // Bytes sent: once for the request head, then once per chunk of the body.
  boost::signals2::signal<void(unsigned long)> m_sigSent;

  StopFlag m_stop;
  int m_status = 0;
  std::string m_headers;
  int m_chunkSize = 0x20000;
  std::string m_response;
  std::wstring m_verb = L"POST";
  const char* m_body = nullptr;
  int m_bodyLength = 0;
  // Response headers: names as received, one entry per name in any letter
  // case (the first received); look them up with FindHeader.
  std::map<std::string, std::string> m_respHeaders;

 private:
  void parseHeaders(const std::string& raw);

  std::unique_ptr<Brevak::Net::HttpTransport> m_transport;

 protected:
  // Set by request() (and by a test's stand-in for it).
  HttpFailure m_failure = HttpFailure::None;
  std::string m_failureText;
};
