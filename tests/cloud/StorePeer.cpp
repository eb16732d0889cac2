#include "tests/cloud/StorePeer.h"

#include <curl/curl.h>

#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

#include <json/value.h>

#include "foundation/JsonText.h"
#include "tests/support/ChildProcess.h"

namespace {

// Returns the full byte count; returning less would make curl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Returns the HTTP status, or 0 when no handle is made or the transfer fails, so callers comparing
// with 200 or 204 count those cases as failures. A body is attached only when it is non-empty, and
// each call is capped at 60 s.
long Call(const std::string& url, const char* method, const std::string& body, std::string& reply) {
  CURL* curl = curl_easy_init();
  if (!curl) return 0;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
  if (!body.empty()) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status;
}

}  // namespace

StorePeer::StorePeer(const std::string& script, const std::string& dir, const std::vector<std::string>& args)
    : m_log(dir + "/" + script + ".log") {
  std::vector<std::string> argv = {"node", SKYHAUL_SOURCE_DIR "/tests/peers/" + script, "--log", m_log};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess::Options options;
  options.pipeInput = true;
  options.pipeOutput = true;
  options.gentleStop = true;
  m_process = std::make_unique<ChildProcess>(argv, std::map<std::string, std::string>{}, options);
  // Waits up to 30 s for the peer's first output line. It must be a JSON object with an integer
  // "port"; otherwise the constructor throws, and the already built child process is destroyed
  // with it.
  const std::string line = m_process->readOutput(std::chrono::seconds(30), true);
  Json::Value ready;
  if (!ReadJson(line, ready) || !ready.isObject() || !ready["port"].isInt())
    throw std::runtime_error(script + " did not start (npm ci in tests/peers?)");
  m_port = ready["port"].asInt();
}

StorePeer::~StorePeer() = default;

std::string StorePeer::url(const std::string& host) const { return "http://" + host + ":" + std::to_string(m_port); }

bool StorePeer::fetch(const std::string& bucket, const std::string& key, std::string& bytes) const {
  bytes.clear();
  // Only the key is percent-escaped, and the bucket goes into the path as given. A failed escape
  // yields an empty key path.
  char* escaped = curl_easy_escape(nullptr, key.c_str(), static_cast<int>(key.size()));
  const std::string path = escaped ? escaped : "";
  curl_free(escaped);
  return Call(url("127.0.0.1") + "/__control/object/" + bucket + "/" + path, "GET", "", bytes) == 200;
}

bool StorePeer::addFaults(const std::string& json) const {
  std::string reply;
  return Call(url("127.0.0.1") + "/__control/faults", "POST", json, reply) == 204;
}

std::vector<std::string> StorePeer::secrets() const {
  std::string reply;
  Json::Value list;
  std::vector<std::string> out;
  // Gives an empty list when the call is not answered 200 or the reply is not JSON. Otherwise each
  // entry is taken as a string.
  if (Call(url("127.0.0.1") + "/__control/secrets", "GET", "", reply) != 200 || !ReadJson(reply, list)) return out;
  for (const Json::Value& s : list) out.push_back(s.asString());
  return out;
}

// Re-reads the whole file on every call; a missing file gives no lines.
std::vector<std::string> StorePeer::log() const {
  std::vector<std::string> lines;
  std::ifstream in(m_log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Counts lines from index from on that hold every text. Texts {"PUT", "200"} count only lines
// holding both, and an empty texts counts every line.
int StorePeer::logged(const std::vector<std::string>& texts, size_t from) const {
  const auto lines = log();
  int n = 0;
  for (size_t i = from; i < lines.size(); ++i) {
    bool all = true;
    for (const auto& t : texts) all = all && lines[i].find(t) != std::string::npos;
    n += all;
  }
  return n;
}

// Polls the log every 20 ms, each time re-reading the whole file, until a line holds text or the
// deadline passes.
bool StorePeer::waitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (logged({text}) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}
