#include "tests/cloud/StoreFront.h"

#include <curl/curl.h>

#include <chrono>
#include <fstream>
#include <map>
#include <stdexcept>

#include <json/value.h>

#include "foundation/JsonText.h"
#include "tests/support/ChildProcess.h"

StoreFront::StoreFront(const std::string& script, const std::string& dir, const std::vector<std::string>& buckets)
    : m_log(dir + "/requests.log") {
  std::vector<std::string> args = {"node", SKYHAUL_SOURCE_DIR "/tests/peers/" + script, "--log", m_log,
                                   "--access-key", kAccessKey, "--secret-key", kSecretKey};
  for (const auto& b : buckets) args.insert(args.end(), {"--bucket", b});
  ChildProcess::Options options;
  options.pipeInput = true;
  options.pipeOutput = true;
  options.gentleStop = true;
  m_process = std::make_unique<ChildProcess>(args, std::map<std::string, std::string>{}, options);
  // One line {"port":N} when ready.
  const std::string line = m_process->readOutput(std::chrono::seconds(30), true);
  Json::Value ready;
  if (!ReadJson(line, ready) || !ready.isObject() || !ready["port"].isInt())
    throw std::runtime_error(script + " did not start (npm ci in tests/peers?)");
  m_port = ready["port"].asInt();
}

// The process object closes the input, then stops the peer.
StoreFront::~StoreFront() = default;

namespace {

size_t Collect(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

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

// Every byte but letters and digits as %XX: the control endpoint decodes it.
std::string Escape(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', kDigits[c >> 4], kDigits[c & 15]};
    }
  }
  return out;
}

}  // namespace

bool StoreFront::fetch(const std::string& bucket, const std::string& key, std::string& bytes) const {
  bytes.clear();
  return Call("http://127.0.0.1:" + std::to_string(m_port) + "/__control/object/" + Escape(bucket) + "/" +
                  Escape(key),
              "GET", "", bytes) == 200;
}

bool StoreFront::addFaults(const std::string& json) const {
  std::string reply;
  return Call("http://127.0.0.1:" + std::to_string(m_port) + "/__control/faults", "POST", json, reply) == 204;
}

std::vector<std::string> StoreFront::log() const {
  std::vector<std::string> lines;
  std::ifstream in(m_log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
