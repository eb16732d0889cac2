#include "src/Network/http/WinHttpClient.h"

#include <utility>

#include "src/Biz/Log.h"
#include "src/Network/http/ClientRequest.h"
#include "foundation/StringUtil.h"
#include "platform/http/HttpTransport.h"

using Brevak::Net::TransferCode;
using Brevak::Net::TransferPhase;
using Brevak::Net::TransferRequest;

namespace {

const wchar_t kAgent[] = L"Tavrimo7";

}  // namespace

WinHttpClient::WinHttpClient() : m_transport(std::make_unique<Brevak::Net::HttpTransport>()) {}

WinHttpClient::~WinHttpClient() = default;

void WinHttpClient::setBody(const char* data, int length) {
  m_body = data;
  m_bodyLength = length;
}

void WinHttpClient::abort() { m_transport->abort(); }

bool WinHttpClient::request(const std::wstring& url) {
  LOG_DEBUG("开始请求");
  LOG_DEBUG("请求路径：" << WideToAnsi(LoggableUrl(url)));
  m_status = 0;
  m_response.clear();
  // A stopped job opens nothing.
  if (IsStopped(m_stop)) return false;

  const UrlParts parts = SplitUrl(url);
  LOG_DEBUG("开始连接服务器");
  if (parts.host.empty()) {
    LOG_DEBUG("连接服务器错误");
    LOG_DEBUG("连接服务器失败");
    return false;
  }
  LOG_DEBUG("开始打开请求");
  TransferRequest r = MakeTransferRequest(parts, parts.path + parts.extra, m_verb, kAgent, WideToAnsi(m_headers),
                                          m_body, m_bodyLength, m_chunkSize, m_stop);
  r.requireContentLength = true;
  if (!m_user.empty() && !m_password.empty()) {
    // A password in a plain connection could be read on the way.
    if (r.https) {
      r.auth = m_authScheme == L"ntlm" ? TransferRequest::Auth::Ntlm : TransferRequest::Auth::Basic;
      r.user = WideToUtf8(m_user);
      r.password = WideToUtf8(m_password);
    } else {
      LOG_DEBUG("服务器凭据只通过https发送，本次请求不带凭据");
    }
  }
  r.onConnected = [] { LOG_DEBUG("WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER"); };
  r.onHeadSent = [](unsigned long) { LOG_DEBUG("WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE"); };
  r.onChunkSent = [this](unsigned long bytes) {
    LOG_DEBUG("WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE ");
    m_sigSent(bytes);
  };

  LOG_DEBUG("开始发送数据");
  Brevak::Net::TransferResult result = m_transport->perform(r);
  // The status is read first and stays read, whatever follows.
  m_status = result.status;
  if (result.status > 0) LOG_DEBUG("head信息：\n" << LoggableHeaders(result.rawHead));
  if (result.code == TransferCode::Ok) {
    m_response = result.body.substr(0, result.body.find('\0'));
    LOG_DEBUG("服务器返回信息：\r\n" << LoggableReply(m_response) << "\r\n");
    return !IsStopped(m_stop);
  }
  if (result.code == TransferCode::Stopped || IsStopped(m_stop)) return false;

  LOG_DEBUG("WINHTTP_CALLBACK_STATUS_REQUEST_ERROR " << result.message);
  if (result.code == TransferCode::BadRequest) {
    LOG_DEBUG("打开请求失败");
  } else if (result.status > 0) {
    // The head came; its body was not read (no Content-Length) or was cut.
    LOG_DEBUG("读取数据失败：" << result.message);
  } else if (result.phase == TransferPhase::Response) {
    LOG_DEBUG("查询head信息失败，错误码:" << result.message);
    m_sigError(2);
  } else if (result.phase == TransferPhase::Body) {
    LOG_DEBUG("发送数据错误:" << result.message);
  } else {
    LOG_DEBUG("发送请求错误:" << result.message);
  }
  return false;
}
