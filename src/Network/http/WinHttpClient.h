#pragma once
// The second HTTP client, used by the WinHTTP poster: one request in one
// blocking call on the caller's thread, over the same transfer core as
// HttpClient, with its own ways: the body goes out in writes of 131,072
// bytes, each reported by m_sigSent (the request head is not); the status
// is read before the headers and the body, and stays read when they fail;
// a response without Content-Length fails the request; and it can answer a
// server's Basic or NTLM challenge, over https only. One client serves one
// request. abort() may be called from any thread; the signals are emitted
// on the thread that runs request().
#include <boost/signals2/signal.hpp>

#include <memory>
#include <string>

#include "foundation/StopFlag.h"

namespace Brevak {
namespace Net {
class HttpTransport;
}
}  // namespace Brevak

class WinHttpClient {
 public:
  WinHttpClient();
  ~WinHttpClient();
  WinHttpClient(const WinHttpClient&) = delete;
  WinHttpClient& operator=(const WinHttpClient&) = delete;

  // The caller keeps the bytes alive until request() returns.
  void setBody(const char* data, int length);

  // Sends m_verb with m_headers and the body to url (its path and query are
  // the request target). True when a status and a body of the announced
  // Content-Length came back, whatever the status; false when the request
  // failed or was stopped (m_status then holds the status if one was read).
  bool request(const std::wstring& url);

  // Ends a running request() at once. Safe from any thread; does nothing
  // when no request is running.
  void abort();

  // 2: no response head could be read.
  boost::signals2::signal<void(unsigned long)> m_sigError;
  // The bytes of each body write, as it has gone out.
  boost::signals2::signal<void(unsigned long)> m_sigSent;

  std::wstring m_verb = L"POST";
  // "Name: value" lines each ended by CR LF.
  std::wstring m_headers;
  int m_chunkSize = 0x20000;
  // The response body up to its first NUL byte.
  std::string m_response;
  int m_status = 0;
  // Server credentials, sent only over https and only when user and
  // password are both set: NTLM when the scheme is "ntlm" exactly, else
  // Basic.
  std::wstring m_authScheme;
  std::wstring m_user;
  std::wstring m_password;
  StopFlag m_stop;

 private:
  const char* m_body = nullptr;
  int m_bodyLength = 0;
  std::unique_ptr<Brevak::Net::HttpTransport> m_transport;
};
