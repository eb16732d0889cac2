#include "tests/cloud/aws/S3Front.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <json/value.h>

#include "foundation/JsonText.h"

S3Front::S3Front(const std::string& dir, const std::vector<std::string>& buckets,
                 const std::vector<std::string>& faults)
    : m_log(dir + "/requests.log") {
  std::vector<std::string> args = {"node", SKYHAUL_SOURCE_DIR "/tests/peers/s3front.js", "--dir", dir + "/store",
                                   "--log", m_log, "--access-key", kAccessKey, "--secret-key", kSecretKey};
  for (const auto& b : buckets) args.insert(args.end(), {"--bucket", b});
  for (const auto& f : faults) args.insert(args.end(), {"--fault", f});
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  m_pid = fork();
  if (m_pid < 0) throw std::runtime_error("fork");
  if (m_pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("node", argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  m_in = in[1];
  // One line {"port":N} when ready.
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[256];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  Json::Value ready;
  if (!ReadJson(line, ready) || !ready.isObject() || !ready["port"].isInt())
    throw std::runtime_error("the S3 peer did not start (npm ci in tests/peers?)");
  m_port = ready["port"].asInt();
}

S3Front::~S3Front() {
  if (m_in >= 0) close(m_in);
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 50 && waitpid(m_pid, &status, WNOHANG) == 0; ++i) usleep(20000);
    if (waitpid(m_pid, &status, WNOHANG) == 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &status, 0);
    }
  }
}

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
