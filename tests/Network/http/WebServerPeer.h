#pragma once
// Starts the plain web server of the tests (tests/peers/webserver.js: busboy
// parses the form posts, ranges are written together into a store) on a
// free loopback port, with its own store and request log, and stops it when
// the object dies. With TLS it serves https for "localhost" with a
// certificate of a CA made for it.
#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/NodePeer.h"
#include "tests/support/TempDir.h"

class WebServerPeer {
 public:
  // faults: JSON texts passed as --fault. Throws std::runtime_error when
  // the peer does not come up.
  explicit WebServerPeer(const std::vector<std::string>& faults = {}, bool tls = false);
  ~WebServerPeer();
  WebServerPeer(const WebServerPeer&) = delete;
  WebServerPeer& operator=(const WebServerPeer&) = delete;

  int port() const { return m_peer->port(); }
  // http://127.0.0.1:PORT + path, or https://localhost:PORT + path.
  std::wstring url(const std::string& path) const;
  // The CA that the https peer's certificate chains to.
  std::string caFile() const { return m_dir.path() + "/ca.pem"; }
  // The log entries of the requests whose URL begins with prefix, in order.
  std::vector<Json::Value> requests(const std::string& prefix = "") const;
  // The bytes stored for a file part of this file name; false when none.
  bool stored(const std::string& fileName, std::string& bytes) const;

 private:
  TempDir m_dir;
  bool m_tls;
  std::unique_ptr<NodePeer> m_peer;
};

// The value of the first header of this name (any case) in a log entry,
// and whether there is one.
bool LoggedHeader(const Json::Value& request, const std::string& name, std::string* value = nullptr);
// The names of a log entry's form fields, in body order.
std::vector<std::string> LoggedFieldNames(const Json::Value& request);
// The value of a form field of a log entry ("" when absent).
std::string LoggedField(const Json::Value& request, const std::string& name);
