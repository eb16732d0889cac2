#!/usr/bin/env bash
# Installs every package that the build, the tests and the benchmarks need
# on Debian 12. Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  # build
  g++ cmake ninja-build pkg-config
  libboost-dev libboost-date-time-dev
  liblog4cplus-dev libjsoncpp-dev libcrypto++-dev libpugixml-dev
  libcurl4-openssl-dev zlib1g-dev
  # tests
  libgtest-dev libgmock-dev libbenchmark-dev
  # TLS test certificates are made at test time; the HTTP benchmark runs curl
  openssl curl
  clang libclang-rt-14-dev
  # the local S3-compatible server and the signature oracles run on Node.js
  nodejs npm
  # the file dialogs and the clipboard (GTK 3); their tests run on Xvfb
  libgtk-3-dev xvfb xdotool xclip
  # the browser test drives the native host from a headless Chromium
  chromium
  # the NPAPI plug-in's test loads it into QtWebKit from a PyQt5 page
  libqt5webkit5 python3-pyqt5 python3-pyqt5.qtwebkit
  # the 32-bit control library (Skyhaul2): Debian's i686 cross compiler and
  # the i386 development packages of everything it and its tests link
  # (multiarch); qemu's user-mode emulator runs those tests where the kernel
  # runs no 32-bit programs
  g++-i686-linux-gnu qemu-user
  libboost-dev:i386 libboost-date-time-dev:i386
  liblog4cplus-dev:i386 libjsoncpp-dev:i386 libcrypto++-dev:i386 libpugixml-dev:i386
  libcurl4-openssl-dev:i386 zlib1g-dev:i386 libgtk-3-dev:i386
  libgtest-dev:i386 libgmock-dev:i386
)

# The :i386 packages need the architecture known to dpkg and apt.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # Node.js may come from elsewhere than Debian; do not fight it.
  if command -v node >/dev/null && command -v npm >/dev/null; then
    missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
  fi
  read -r -a missing <<<"${missing[*]}"
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Another install may hold apt's lock for a while: wait for it.
    apt-get -o DPkg::Lock::Timeout=900 update -qq
    apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
  fi
fi

# npm packages of the test peers (pinned in tests/peers/package-lock.json).
if [ -f tests/peers/package.json ]; then
  (cd tests/peers && npm ci --no-audit --no-fund --loglevel=error)
fi
