#include "tests/cloud/qcloud/CosFront.h"

#include <chrono>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

#include <json/value.h>

#include "foundation/JsonText.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

// The member of the one JSON object on line; false when line holds none.
bool MemberOfLine(const std::string& line, const char* member, Json::Value& value) {
  Json::Value root;
  if (!ReadJson(line, root) || !root.isObject()) return false;
  value = root[member];
  return true;
}

}  // namespace

CosFront::CosFront(const std::string& dir, const std::vector<std::string>& buckets)
    : m_store(dir + "/store"), m_log(dir + "/requests.log") {
  std::vector<std::string> args = {"node",         SKYHAUL_SOURCE_DIR "/tests/peers/cosfront.js",
                                   "--dir",        m_store,
                                   "--log",        m_log,
                                   "--appid",      kAppId,
                                   "--secret-id",  kSecretId,
                                   "--secret-key", kSecretKey};
  for (const auto& b : buckets) args.insert(args.end(), {"--bucket", b});
  ChildProcess::Options options;
  options.pipeInput = true;
  options.pipeOutput = true;
  options.gentleStop = true;
  m_process = std::make_unique<ChildProcess>(args, std::map<std::string, std::string>{}, options);
  // One line {"port":N} when ready.
  Json::Value port;
  if (!MemberOfLine(m_process->readOutput(std::chrono::seconds(30), true), "port", port) || !port.isInt())
    throw std::runtime_error("the COS peer did not start (npm ci in tests/peers?)");
  m_port = port.asInt();
}

// The process object closes the input, then stops the peer.
CosFront::~CosFront() = default;

std::string CosFront::url() const { return "http://cos.sh.localhost:" + std::to_string(m_port); }

bool CosFront::fetch(const std::string& bucket, const std::string& key, std::string& bytes) const {
  const std::string path = m_store + "/" + kAppId + "/" + bucket + "/" + key;
  bytes.clear();
  if (!std::ifstream(path).good()) return false;
  bytes = ReadFileBytes(path);
  return true;
}

std::vector<std::string> CosFront::log() const {
  std::vector<std::string> lines;
  std::ifstream in(m_log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int CosFront::logged(const std::string& text, size_t from) const {
  const auto lines = log();
  int n = 0;
  for (size_t i = from; i < lines.size(); ++i) n += lines[i].find(text) != std::string::npos;
  return n;
}

bool CosFront::waitForLog(const std::string& text, size_t from) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (logged(text, from) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool CosFront::addFaults(const std::string& json) {
  m_process->writeInput("{\"faults\":" + json + "}\n");
  Json::Value ok;
  return MemberOfLine(m_process->readOutput(std::chrono::seconds(10), true), "ok", ok) && ok.asBool();
}
