/*
 * Stands in for the network in the uploaders' tests. The factory hands out ScriptedClient objects.
 * Each client turns one request into a SentRequest and reports its bytes through the client's sent
 * signal. It then passes the request to ScriptedService::answer, which records it under the lock
 * and asks the test's responder. The answer's status, body and headers, or its failure, are left
 * in the client's fields as a real transfer would leave them.
 */
#include "tests/cloud/ScriptedService.h"

#include <algorithm>
#include <memory>

#include "foundation/StringUtil.h"

namespace {

class ScriptedClient : public HttpClient {
 public:
  explicit ScriptedClient(ScriptedService* service) : m_service(service) {}

  // Clears the previous call's status, body and headers first, so a failed call never shows an
  // earlier answer. A stop seen before the request is built leaves nothing recorded.
  bool request(const std::wstring& url, const std::wstring& objectPath, const std::wstring&) override {
    m_status = 0;
    m_response.clear();
    m_respHeaders.clear();
    if (IsStopped(m_stop)) return fail(HttpFailure::Stopped, "stopped");
    SentRequest sent;
    sent.verb = WideToUtf8(m_verb);
    sent.url = WideToUtf8(url);
    sent.target = WideToUtf8(objectPath);
    sent.headers = m_headers;
    if (m_body && m_bodyLength > 0) sent.body.assign(m_body, static_cast<size_t>(m_bodyLength));
    // First comes one report for the head: header block plus target plus 16. Then one report per
    // 0x20000-byte chunk of the body; a 300,000-byte body gives 131072, 131072 and 37856.
    m_sigSent(static_cast<unsigned long>(sent.headers.size() + sent.target.size() + 16));
    for (size_t done = 0; done < sent.body.size(); done += 0x20000)
      m_sigSent(static_cast<unsigned long>(std::min<size_t>(0x20000, sent.body.size() - done)));
    const ScriptedAnswer answer = m_service->answer(sent);
    // Checked again after the responder, so a stop raised while it ran still ends as Stopped
    // rather than as an answer.
    if (IsStopped(m_stop)) return fail(HttpFailure::Stopped, "stopped");
    if (answer.failure != HttpFailure::None) {
      // A Receive failure signals error code 2; every other failure signals 1.
      m_sigError(answer.failure == HttpFailure::Receive ? 2 : 1);
      return fail(answer.failure, HttpFailureName(answer.failure));
    }
    m_status = answer.status;
    m_response = answer.body;
    // A value "abc" is kept as " abc", the blank the header comment says a real client keeps.
    for (const auto& h : answer.headers) m_respHeaders[h.first] = " " + h.second;
    return true;
  }

 private:
  bool fail(HttpFailure failure, const std::string& text) {
    m_failure = failure;
    m_failureText = text;
    return false;
  }

  ScriptedService* m_service;
};

}  // namespace

// Walks the block one CRLF-ended line at a time. A final line without CRLF ends at the block's
// end. The match is case-sensitive on "Name: " at a line's start, and the first matching line
// wins.
std::string SentRequest::header(const std::string& name) const {
  const std::string prefix = name + ": ";
  size_t at = 0;
  while (at < headers.size()) {
    size_t end = headers.find("\r\n", at);
    if (end == std::string::npos) end = headers.size();
    if (headers.compare(at, prefix.size(), prefix) == 0) return headers.substr(at + prefix.size(), end - at - prefix.size());
    at = end + 2;
  }
  return std::string();
}

ScriptedService::ScriptedService(Responder responder) : m_responder(std::move(responder)) {}

cloud::Skyhaul::ClientFactory ScriptedService::factory() {
  // The lambda captures this, so the service must outlive every client the factory made.
  return [this] { return std::make_unique<ScriptedClient>(this); };
}

std::vector<SentRequest> ScriptedService::requests() const {
  // Returns a copy, so a test can read it while requests are still arriving.
  std::lock_guard<std::mutex> guard(m_lock);
  return m_requests;
}

// The index is taken and the request appended under one lock, so concurrent requests get distinct
// consecutive indices. The responder runs outside the lock, so it may call requests() itself.
ScriptedAnswer ScriptedService::answer(const SentRequest& request) {
  int index;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    index = static_cast<int>(m_requests.size());
    m_requests.push_back(request);
  }
  return m_responder(request, index);
}
