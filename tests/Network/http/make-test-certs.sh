#!/usr/bin/env bash
# Makes a throw-away CA and a server certificate that it signed, for local
# HTTPS peers (tests and benchmarks). Writes DIR/ca.pem (the CA that the
# client is told to trust through SKYHAUL_CA_FILE), DIR/srv.key and
# DIR/srv.pem (the server's key and certificate for the DNS names given).
# Both are valid for two days. Usage: make-test-certs.sh DIR NAME...
set -euo pipefail
dir=$1
shift
[ $# -gt 0 ] || { echo "usage: $0 DIR NAME..." >&2; exit 2; }
names=""
for n in "$@"; do names="${names:+$names,}DNS:$n"; done
cd "$dir"
cat > ca.cnf <<CNF
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Skyhaul Test CA
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign
subjectKeyIdentifier = hash
[server]
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
subjectAltName = $names
CNF
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
{
  openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.pem -days 2 -config ca.cnf -extensions ca
  openssl req "${ec[@]}" -keyout srv.key -out srv.csr -subj "/CN=$1"
  openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 \
    -extfile ca.cnf -extensions server
} >/dev/null 2>&1
