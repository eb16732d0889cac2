/*
 * Runs a Node.js peer as a ChildProcess with piped input and output and a gentle stop. The peer's
 * port is taken from its first output line. Requests go to the peer's control endpoint through a
 * libcurl easy handle per request. Free helpers locate peer scripts, read files by line and pick a
 * member from one JSON line.
 */
#include "tests/support/NodePeer.h"

#include <curl/curl.h>
#include <json/value.h>

#include <chrono>
#include <fstream>
#include <map>
#include <stdexcept>

#include "foundation/JsonText.h"
#include "tests/support/ChildProcess.h"

NodePeer::NodePeer(const std::vector<std::string>& args, const std::string& what) {
  std::vector<std::string> argv = {"node"};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess::Options options;
  options.pipeInput = true;
  options.pipeOutput = true;
  options.gentleStop = true;
  m_process = std::make_unique<ChildProcess>(argv, std::map<std::string, std::string>{}, options);
  Json::Value port;
  // Reading one line byte by byte leaves any later output in the pipe for users of process(). A
  // non-integer port counts as not started.
  if (!MemberOfJsonLine(m_process->readOutput(std::chrono::seconds(30), true), "port", port) || !port.isInt())
    throw std::runtime_error(what + " did not start (npm ci in tests/peers?)");
  m_port = port.asInt();
}

// The process object closes the input, then stops the peer.
NodePeer::~NodePeer() = default;

namespace {

// This is the libcurl write callback. Returning size * count tells libcurl all bytes were taken;
// any other count would fail the transfer.
size_t Collect(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

}  // namespace

long NodePeer::control(const char* method, const std::string& path, const std::string& body,
                       std::string& reply) const {
  CURL* curl = curl_easy_init();
  // A failed handle setup returns 0, the same as no answer.
  if (!curl) return 0;
  const std::string url = "http://127.0.0.1:" + std::to_string(m_port) + path;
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
  // On a transport error or the 60-second timeout the status stays 0.
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status;
}

// SKYHAUL_SOURCE_DIR is a string literal pasted before "/tests/peers/", so the result is an
// absolute path.
std::string PeerScript(const std::string& name) { return SKYHAUL_SOURCE_DIR "/tests/peers/" + name; }

std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool MemberOfJsonLine(const std::string& line, const char* member, Json::Value& value) {
  Json::Value root;
  if (!ReadJson(line, root) || !root.isObject()) return false;
  // A missing member is a null value and still returns true, so callers check its type, as the
  // constructor does with isInt.
  value = root[member];
  return true;
}
