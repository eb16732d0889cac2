#pragma once
// Plays a storage service for the uploaders' tests without a network: the
// uploader under test makes its HTTP clients through factory(), and every
// request it sends is recorded and answered by the test's responder, on the
// uploader's thread, with the bytes-sent reports a real client gives (the
// head, then one per 131,072-byte chunk of the body). The service ends up
// holding what the uploader sent, for byte-exact checks.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "src/Network/http/HttpClient.h"
#include "src/cloud/Skyhaul.h"

struct SentRequest {
  std::string verb;
  std::string url;
  std::string target;   // path and query as sent
  std::string headers;  // the header block as sent
  std::string body;

  // The value of a request header ("" when absent).
  std::string header(const std::string& name) const;
  bool targetHas(const std::string& text) const { return target.find(text) != std::string::npos; }
};

struct ScriptedAnswer {
  int status = 200;
  // Response headers by name; values are given as a server sends them
  // (the client keeps a leading blank).
  std::map<std::string, std::string> headers;
  std::string body;
  // A transport failure instead of an answer (no status); None answers.
  HttpFailure failure = HttpFailure::None;
};

class ScriptedService {
 public:
  // index: the request's place in the order of arrival, from 0.
  using Responder = std::function<ScriptedAnswer(const SentRequest& request, int index)>;

  explicit ScriptedService(Responder responder);

  cloud::Skyhaul::ClientFactory factory();
  std::vector<SentRequest> requests() const;

  // Answers one request (the scripted client calls it).
  ScriptedAnswer answer(const SentRequest& request);

 private:
  Responder m_responder;
  mutable std::mutex m_lock;
  std::vector<SentRequest> m_requests;
};
