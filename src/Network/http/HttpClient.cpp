#include "src/Network/http/HttpClient.h"

#include <boost/algorithm/string/predicate.hpp>

#include <locale>
#include <utility>

#include "src/Biz/Log.h"
#include "src/Network/http/ClientRequest.h"
#include "foundation/StringUtil.h"
#include "platform/http/HttpTransport.h"

using Brevak::Net::TransferCode;
using Brevak::Net::TransferPhase;

namespace {

HttpFailure ToFailure(TransferCode code) {
  switch (code) {
    case TransferCode::Ok: return HttpFailure::None;
    case TransferCode::Stopped: return HttpFailure::Stopped;
    case TransferCode::BadRequest: return HttpFailure::BadRequest;
    case TransferCode::Resolve: return HttpFailure::Resolve;
    case TransferCode::Connect: return HttpFailure::Connect;
    case TransferCode::Tls: return HttpFailure::Tls;
    case TransferCode::Send: return HttpFailure::Send;
    case TransferCode::Receive: return HttpFailure::Receive;
    case TransferCode::Truncated: return HttpFailure::Truncated;
    case TransferCode::Timeout: return HttpFailure::Timeout;
    case TransferCode::TooLarge: return HttpFailure::Receive;
    case TransferCode::Internal: return HttpFailure::Internal;
  }
  return HttpFailure::Internal;
}

// The entry of a header name in any letter case (names are ASCII: compared
// without the process's locale).
std::map<std::string, std::string>::const_iterator FindEntry(const std::map<std::string, std::string>& headers,
                                                             const std::string& name) {
  auto exact = headers.find(name);
  if (exact != headers.end()) return exact;
  for (auto it = headers.begin(); it != headers.end(); ++it)
    if (boost::algorithm::iequals(it->first, name, std::locale::classic())) return it;
  return headers.end();
}

}  // namespace

std::string FindHeader(const std::map<std::string, std::string>& headers, const std::string& name) {
  auto found = FindEntry(headers, name);
  return found == headers.end() ? std::string() : found->second;
}

const char* HttpFailureName(HttpFailure failure) {
  switch (failure) {
    case HttpFailure::None: return "none";
    case HttpFailure::Stopped: return "stopped";
    case HttpFailure::BadRequest: return "bad_request";
    case HttpFailure::Resolve: return "resolve";
    case HttpFailure::Connect: return "connect";
    case HttpFailure::Tls: return "tls";
    case HttpFailure::Send: return "send";
    case HttpFailure::Receive: return "receive";
    case HttpFailure::Truncated: return "truncated";
    case HttpFailure::Timeout: return "timeout";
    case HttpFailure::Internal: return "internal";
  }
  return "internal";
}

HttpClient::HttpClient() : m_transport(std::make_unique<Brevak::Net::HttpTransport>()) {}

HttpClient::~HttpClient() = default;

void HttpClient::setHeaders(const std::string& text) { m_headers = text; }

void HttpClient::setBody(const char* data, int length) {
  m_body = data;
  m_bodyLength = length;
}

void HttpClient::setStopFlag(StopFlag flag) { m_stop = std::move(flag); }

int& HttpClient::getStatus() { return m_status; }

std::string& HttpClient::getResponse() { return m_response; }

std::string HttpClient::getHeader(const std::string& name) { return FindHeader(m_respHeaders, name); }

void HttpClient::abort() { m_transport->abort(); }

void HttpClient::parseHeaders(const std::string& raw) {
  m_respHeaders.clear();
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find_first_of("\r\n", start);
    if (end == std::string::npos) end = raw.size();
    if (end > start) {
      std::string line = raw.substr(start, end - start);
      size_t colon = line.find(':');
      // The status line has no colon; the first of repeated names stays,
      // whatever the letter case of the later ones.
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        if (FindEntry(m_respHeaders, name) == m_respHeaders.end())
          m_respHeaders.emplace(std::move(name), line.substr(colon + 1));
      }
    }
    start = end + 1;
  }
}

bool HttpClient::request(const std::wstring& url, const std::wstring& objectPath,
                         const std::wstring& agent) {
  LOG_DEBUG("请求路径：" << LoggableUrl(url));
  m_status = 0;
  m_response.clear();
  m_respHeaders.clear();
  m_failure = HttpFailure::None;
  m_failureText.clear();
  auto failed = [this](HttpFailure failure, std::string text) {
    m_failure = failure;
    m_failureText = std::move(text);
    return false;
  };
  if (IsStopped(m_stop)) return failed(HttpFailure::Stopped, "stopped");

  UrlParts parts = SplitUrl(url);
  if (parts.host.empty()) {
    LOG_DEBUG("连接服务器错误" << HttpFailureName(HttpFailure::BadRequest)
                             << " (the URL has no usable host)");
    return failed(HttpFailure::BadRequest, "the URL has no usable host");
  }
  Brevak::Net::TransferRequest r =
      MakeTransferRequest(parts, objectPath.empty() ? parts.path + parts.extra : objectPath, m_verb, agent,
                          m_headers, m_body, m_bodyLength, m_chunkSize, m_stop);
  const std::string loggedHeaders = LoggableHeaders(m_headers);
  r.onConnected = [&loggedHeaders] {
    LOG_DEBUG("连接服务器成功");
    LOG_DEBUG("开始发送请求头，内容：\r\n" << loggedHeaders);
  };
  r.onHeadSent = [this](unsigned long bytes) {
    LOG_DEBUG("head 信息发送成功");
    m_sigSent(bytes);
  };
  r.onChunkSent = [this](unsigned long bytes) { m_sigSent(bytes); };

  Brevak::Net::TransferResult result = m_transport->perform(r);
  std::string reason = std::string(HttpFailureName(ToFailure(result.code))) + " (" +
                       result.message + ")";

  switch (result.code) {
    case TransferCode::Ok:
      break;
    case TransferCode::Stopped:
      return failed(HttpFailure::Stopped, result.message);
    case TransferCode::BadRequest:
      LOG_DEBUG("创建请求失败，错误码：" << reason);
      return failed(HttpFailure::BadRequest, result.message);
    default:
      // A failure that a stop caused is a stop.
      if (IsStopped(m_stop)) return failed(HttpFailure::Stopped, "stopped");
      if (result.phase == TransferPhase::BeforeHead) {
        if (result.connected)
          LOG_DEBUG("发送HTTP请求头失败，错误码:" << reason);
        else
          LOG_DEBUG("连接服务器错误" << reason);
        m_sigError(1);
      } else if (result.phase == TransferPhase::Body) {
        LOG_DEBUG("发送文件块数据失败，错误码：" << reason);
      } else if (result.code == TransferCode::Truncated ||
                 result.code == TransferCode::TooLarge) {
        LOG_DEBUG("读取数据出错，错误码：" << reason);
        m_sigError(2);
      } else {
        LOG_DEBUG("查询head信息失败，错误码:" << reason);
        m_sigError(2);
      }
      return failed(ToFailure(result.code), result.message);
  }

  parseHeaders(result.rawHead);
  LOG_DEBUG("head信息：\n" << LoggableHeaders(result.rawHead));
  m_response = std::move(result.body);
  LOG_DEBUG("服务器返回信息：\r\n" << LoggableReply(m_response) << "\r\n");
  m_status = result.status;
  LOG_DEBUG("HTTP状态码：" << m_status);
  if (IsStopped(m_stop)) return failed(HttpFailure::Stopped, "stopped");
  return true;
}
