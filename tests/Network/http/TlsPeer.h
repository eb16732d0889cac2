#pragma once
// An HTTPS peer for the client's tests (tests/Network/http/tls-server.js on
// Node's https module) on 127.0.0.1 with a free port, with a certificate for
// "localhost" signed by a CA made for the test. It answers every request
// with 200 "tls-ok", an "X-Connection" header numbering the connection that
// carried it and "X-Resumed" ("yes" or "no": whether that connection resumed
// an earlier TLS session). Stopped when the object dies.
#include <sys/types.h>

#include <string>

#include "tests/support/TempDir.h"

class TlsPeer {
 public:
  TlsPeer();
  ~TlsPeer();
  TlsPeer(const TlsPeer&) = delete;
  TlsPeer& operator=(const TlsPeer&) = delete;

  // 0 when the peer did not start.
  int port() const { return m_port; }
  // The CA to trust; empty when openssl could not make the certificates.
  const std::string& caFile() const { return m_caFile; }

 private:
  TempDir m_dir;
  pid_t m_pid = 0;
  int m_port = 0;
  std::string m_caFile;
};
