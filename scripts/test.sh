#!/usr/bin/env bash
# Builds and runs every test on a fresh Debian 12 machine: installs what is
# missing, then runs the full suite, the unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, the
# sessions of the 32-bit control library, and a bounded fuzzing run of the
# native host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# Tests that need a display start their own Xvfb; nothing else may open a
# dialog on the desktop of whoever runs this.
unset DISPLAY WAYLAND_DISPLAY

jobs=$(nproc)
FUZZ_SECONDS=${FUZZ_SECONDS:-60}

echo "== build and run every test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DSKYHAUL_SANITIZE=address,undefined -DSKYHAUL_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ctest -L unit --output-on-failure -j"$jobs")
# The drop zone's tests too: it runs the page's code from inside its drops
# (they start their own Xvfb).
(cd build-asan && ctest -R '^DropZoneTest\.' --output-on-failure)

echo "== the task manager, worker, uploader, part reader, poster, connection-pool, plug-in queue and control-library tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSKYHAUL_SANITIZE=thread -DSKYHAUL_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target worker_tests cloud_aws_uploader_tests http_peer_tests \
  npapi_queue_tests npapi_plugin_tests activex_bridge_tests \
  cloud_aliyun_uploader_tests cloud_baidu_uploader_tests cloud_qcloud_uploader_tests \
  cloud_upyun_uploader_tests cloud_qiniu_uploader_tests cloud_model_tests cloud_block_resume_tests \
  poster_peer_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/component/worker_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/cloud/aws/cloud_aws_uploader_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/Network/http/http_peer_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/FirefoxPlugin/npapi_queue_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/FirefoxPlugin/npapi_plugin_tests
# The page bridge's engine events across threads (the unit run above took
# the same cases under AddressSanitizer).
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/Controls/activex/activex_bridge_tests
# Every provider's uploaders against a scripted service, the part reader and
# the block uploaders' resume file, and the web-server posters on a worker.
for provider in aliyun baidu qcloud upyun qiniu; do
  TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/cloud/$provider/cloud_${provider}_uploader_tests
done
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/cloud/cloud_model_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/cloud/cloud_block_resume_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/Network/poster_peer_tests

echo "== the 32-bit control library (Skyhaul2): a whole upload and a check of a file above 4 GiB"
mkdir -p build-i386
printf 'int main(void) { return 0; }\n' | i686-linux-gnu-gcc -x c - -o build-i386/runs-i386
emulator=()
# Some kernels (of virtual machines) run no 32-bit programs: qemu's
# user-mode emulator runs the tests there.
build-i386/runs-i386 2>/dev/null || emulator=(-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-i386)
cmake -S . -B build-i386 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake \
  -DSKYHAUL_BUILD_BENCH=OFF "${emulator[@]}" >/dev/null
cmake --build build-i386 -j"$jobs" --target activex_session_tests
(cd build-i386 && ctest -R '^ControlUploadTest\.' --output-on-failure)

echo "== fuzzing the native host's framing and dispatch for ${FUZZ_SECONDS}s"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSKYHAUL_SANITIZE=fuzzer -DSKYHAUL_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzz_host
mkdir -p build-fuzz/corpus
build-fuzz/tests/fuzz/fuzz_host tests/fuzz/regressions/*
build-fuzz/tests/fuzz/fuzz_host -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 build-fuzz/corpus tests/fuzz/regressions
echo "== all tests passed"
