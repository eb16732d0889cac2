#!/usr/bin/env bash
# Installs what is missing, builds Skyhaul2Nat, starts the local peer of a
# storage provider (Amazon S3 by default), uploads a file through
# Skyhaul2Nat's JSON protocol (a 12 MiB sample, or the file given), prints
# the events as they arrive, checks the stored object against the file and
# stops the peer.
#
#   scripts/run-demo.sh [--provider NAME] [FILE]
set -euo pipefail
cd "$(dirname "$0")/.."
provider=aws
file=""
while [ $# -gt 0 ]; do
  case "$1" in
    --provider) provider="$2"; shift 2 ;;
    *) file=$(realpath -- "$1"); shift ;;
  esac
done
scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target Skyhaul2Nat
exec node scripts/run-demo.js --host build/native-host/Skyhaul2Nat --provider "$provider" ${file:+"$file"}
