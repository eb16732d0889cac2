#!/usr/bin/env bash
# Installs what is missing, builds Skyhaul2Nat, starts the local
# S3-compatible server, uploads a file through Skyhaul2Nat's JSON protocol
# (a 12 MiB sample, or the file given), prints the events as they arrive,
# checks the stored object against the file and stops the server.
#
#   scripts/run-demo.sh [FILE]
set -euo pipefail
cd "$(dirname "$0")/.."
file=""
if [ $# -gt 0 ]; then
  file=$(realpath -- "$1")
fi
scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target Skyhaul2Nat
exec node scripts/run-demo.js --host build/native-host/Skyhaul2Nat ${file:+"$file"}
