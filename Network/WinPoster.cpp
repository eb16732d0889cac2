/*
 * Binds the web-server sends of INetPoster to WinHttpClient. postRange and uploadWhole hand the
 * shared form builders a send that makes one WinHttpClient per request, feeds its error and
 * bytes-sent signals to the poster's slots, and registers its abort for cancel() only while that
 * request runs.
 */
#include "Network/WinPoster.h"

#include <boost/signals2/connection.hpp>

#include "src/Biz/DebugTrace.h"
#include "src/Network/http/WinHttpClient.h"
#include "foundation/MemFile.h"
#include "foundation/StringUtil.h"

WinPoster::WinPoster() = default;

WinPoster::~WinPoster() = default;

bool WinPoster::postRange(Brevak::IO::MapFile& file, int range) {
  return postRangeWith(file, range,
                       [this](const std::wstring& url, const std::string& headers, MemFile& body) {
                         return sendOverWinHttp(url, headers, body);
                       });
}

void WinPoster::uploadWhole() {
  // The single request leaves out the "lenSvr" field and carries "Connection: Close".
  uploadWholeWith(WholeForm{false, true},
                  [this](const std::wstring& url, const std::string& headers, MemFile& body) {
                    return sendOverWinHttp(url, headers, body);
                  });
}

void WinPoster::onRangeRead(int range, int n) {
  // Only 32-bit builds trace; in 64-bit builds the branch is discarded and this hook does nothing.
  if constexpr (sizeof(void*) == 4) {
    DebugTrace::instance().trace("rangeCur", range);
    DebugTrace::instance().trace("rangeCount", m_rangeCount);
    DebugTrace::instance().trace("lenSvr", Int64ToString(m_lenSvr.load()));
    DebugTrace::instance().trace("dataSize", n);
  }
}

bool WinPoster::sendOverWinHttp(const std::wstring& url, const std::string& headers, MemFile& body) {
  WinHttpClient client;
  client.m_verb = L"POST";
  client.m_stop = m_stop;
  client.m_headers = AnsiToWide(headers);
  client.setBody(body.getBuffer(), body.size());
  // The scoped connections drop when the send returns, so the client's signals never reach this
  // poster afterwards.
  boost::signals2::scoped_connection error =
      client.m_sigError.connect([this](unsigned long code) { onError(static_cast<uint32_t>(code)); });
  boost::signals2::scoped_connection sent = client.m_sigSent.connect([this](unsigned long n) { onSent(n); });
  // The abort captures the local client by reference, so it must be removed before the client is
  // destroyed. Because cancel() calls m_cancel under m_lock, the clearing at the next setCancel
  // waits for any running abort to finish.
  setCancel([&client] { client.abort(); });
  const bool done = client.request(url);
  setCancel(nullptr);
  // A request is accepted only if it was carried out, its status is 200 and the body contains
  // "ok".
  return Accepted(done, client.m_status, client.m_response);
}
