#include "tests/cloud/aws/S3Front.h"

#include <curl/curl.h>

#include <chrono>
#include <fstream>
#include <map>
#include <stdexcept>

#include <json/value.h>

#include "foundation/JsonText.h"
#include "tests/support/ChildProcess.h"

S3Front::S3Front(const std::string& dir, const std::vector<std::string>& buckets,
                 const std::vector<std::string>& faults)
    : m_log(dir + "/requests.log") {
  std::vector<std::string> args = {"node", SKYHAUL_SOURCE_DIR "/tests/peers/s3front.js", "--dir", dir + "/store",
                                   "--log", m_log, "--access-key", kAccessKey, "--secret-key", kSecretKey};
  for (const auto& b : buckets) args.insert(args.end(), {"--bucket", b});
  for (const auto& f : faults) args.insert(args.end(), {"--fault", f});
  ChildProcess::Options options;
  options.pipeInput = true;
  options.pipeOutput = true;
  options.gentleStop = true;
  m_process = std::make_unique<ChildProcess>(args, std::map<std::string, std::string>{}, options);
  // One line {"port":N} when ready.
  const std::string line = m_process->readOutput(std::chrono::seconds(30), true);
  Json::Value ready;
  if (!ReadJson(line, ready) || !ready.isObject() || !ready["port"].isInt())
    throw std::runtime_error("the S3 peer did not start (npm ci in tests/peers?)");
  m_port = ready["port"].asInt();
}

// The process object closes the input, then stops the peer (SIGTERM, then
// SIGKILL after a second).
S3Front::~S3Front() = default;

std::string S3Front::url(const std::string& bucket, const std::string& region) const {
  return "http://" + bucket + ".s3." + region + ".localhost:" + std::to_string(m_port);
}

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

}  // namespace

bool S3Front::fetch(const std::string& bucket, const std::string& key, std::string& bytes) const {
  bytes.clear();
  return Call("http://127.0.0.1:" + std::to_string(m_port) + "/__control/object/" + bucket + "/" + key, "GET",
              "", bytes) == 200;
}

bool S3Front::addFaults(const std::string& json) const {
  std::string reply;
  return Call("http://127.0.0.1:" + std::to_string(m_port) + "/__control/faults", "POST", json, reply) == 204;
}

std::vector<std::string> S3Front::log() const {
  std::vector<std::string> lines;
  std::ifstream in(m_log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
