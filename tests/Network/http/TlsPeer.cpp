/*
 * Starts the Node TLS peer for a test. It makes the certificates in the object's temporary
 * directory, spawns node with the server script, key and certificate, and reads the port the child
 * prints on its standard output. The destructor ends and reaps the child.
 */
#include "tests/Network/http/TlsPeer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

TlsPeer::TlsPeer() {
  const std::string d = m_dir.path();
  const std::string certs =
      std::string(SKYHAUL_SOURCE_DIR) + "/tests/Network/http/make-test-certs.sh '" + d + "' localhost";
  // Without certificates the object stays unstarted, with port 0 and no CA file.
  if (std::system(certs.c_str()) != 0) return;
  m_caFile = d + "/ca.pem";

  int out[2];
  if (pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string js = std::string(SKYHAUL_SOURCE_DIR) + "/tests/Network/http/tls-server.js";
  const std::string key = d + "/srv.key", cert = d + "/srv.pem";
  const char* argv[] = {"node", js.c_str(), key.c_str(), cert.c_str(), nullptr};
  if (posix_spawnp(&m_pid, "node", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
    m_pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its copy of the write end so that fscanf sees end of stream, instead of
  // blocking, if the child exits before printing a port.
  close(out[1]);
  FILE* in = fdopen(out[0], "r");
  if (m_pid && in && std::fscanf(in, "%d", &m_port) != 1) m_port = 0;
  if (in) std::fclose(in);
}

TlsPeer::~TlsPeer() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
}
