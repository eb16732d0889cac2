#!/usr/bin/env bash
# Builds the benchmarks with optimisation and runs each program in bench/,
# printing its figures. Usage: scripts/bench.sh [build folder]
# (default build-bench). Benchmarks that need a large temporary file write
# it under $TMPDIR (default /tmp) and remove it afterwards.
# With BASELINE_HOST set to another Skyhaul2Nat (one built from an earlier
# commit), ConnectionBench measures that program as well, for before and
# after figures.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build-bench}"

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKYHAUL_BUILD_TESTS=OFF >/dev/null
targets=$(sed -n 's/^add_executable(\([A-Za-z0-9_]*\).*/\1/p' bench/CMakeLists.txt)
# shellcheck disable=SC2086
ninja -C "$BUILD" -j"${JOBS:-$(nproc)}" $targets

# UploadBench and ConnectionBench start the test peers: their npm packages
# are made current as the tests' setup step makes them.
cmake -DPEERS_DIR="$PWD/tests/peers" -P cmake/PeerPackages.cmake

status=0
for t in $targets; do
  echo "== $t"
  "$BUILD/bench/$t" || status=1
  if [ "$t" = ConnectionBench ] && [ -n "${BASELINE_HOST:-}" ]; then
    "$BUILD/bench/$t" "$BASELINE_HOST" || status=1
  fi
done
exit $status
