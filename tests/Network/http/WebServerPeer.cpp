/*
 * Runs the web server peer under NodePeer, with its store and request log inside the object's
 * temporary directory, and reads back what the peer recorded. The log holds one JSON entry per
 * line, and stored files are found by name. The Logged helpers pick headers and form fields out of
 * one such entry.
 */
#include "tests/Network/http/WebServerPeer.h"

#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

#include "foundation/Digest.h"
#include "foundation/JsonText.h"

WebServerPeer::WebServerPeer(const std::vector<std::string>& faults, bool tls) : m_tls(tls) {
  std::vector<std::string> args = {"--openssl-legacy-provider",  // MD4 and DES for the NTLM check
                                   PeerScript("webserver.js"), "--dir", m_dir.file("store"),
                                   "--log", m_dir.file("requests.log")};
  // Each fault becomes its own --fault argument, in the order given.
  for (const auto& f : faults) args.insert(args.end(), {"--fault", f});
  if (tls) {
    const std::string certs = std::string(SKYHAUL_SOURCE_DIR) + "/tests/Network/http/make-test-certs.sh '" +
                              m_dir.path() + "' localhost";
    if (std::system(certs.c_str()) != 0) throw std::runtime_error("openssl could not make the test certificates");
    args.insert(args.end(), {"--tls-key", m_dir.file("srv.key"), "--tls-cert", m_dir.file("srv.pem")});
  }
  m_peer = std::make_unique<NodePeer>(args, "the web server peer");
}

WebServerPeer::~WebServerPeer() = default;

std::wstring WebServerPeer::url(const std::string& path) const {
  // https uses the name localhost, which the test certificate is made for; plain http uses the
  // address.
  const std::string url =
      (m_tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port()) + path;
  return std::wstring(url.begin(), url.end());
}

std::vector<Json::Value> WebServerPeer::requests(const std::string& prefix) const {
  std::vector<Json::Value> found;
  std::ifstream in(m_dir.file("requests.log"));
  // The log is read afresh on each call, so it holds what the peer has written so far; lines that
  // do not parse as JSON are skipped.
  for (std::string line; std::getline(in, line);) {
    Json::Value entry;
    if (ReadJson(line, entry) && entry["url"].asString().compare(0, prefix.size(), prefix) == 0)
      found.push_back(entry);
  }
  return found;
}

bool WebServerPeer::stored(const std::string& fileName, std::string& bytes) const {
  // The peer keeps each file under the MD5 hex of its name, inside store/.
  std::ifstream in(m_dir.file("store/" + Md5Hex(fileName)), std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool LoggedHeader(const Json::Value& request, const std::string& name, std::string* value) {
  for (const Json::Value& header : request["headers"]) {
    // headers is a list of [name, value] pairs, and the first whose name matches in any case wins.
    if (strcasecmp(header[0].asCString(), name.c_str()) != 0) continue;
    if (value) *value = header[1].asString();
    return true;
  }
  return false;
}

std::vector<std::string> LoggedFieldNames(const Json::Value& request) {
  std::vector<std::string> names;
  for (const Json::Value& field : request["fields"]) names.push_back(field[0].asString());
  return names;
}

std::string LoggedField(const Json::Value& request, const std::string& name) {
  // The first field of that name wins; an absent field and an empty value both give "".
  for (const Json::Value& field : request["fields"])
    if (field[0].asString() == name) return field[1].asString();
  return "";
}
