#!/usr/bin/env bash
# Builds the Debian package encrypt_VERSION_ARCH.deb from a release build
# configured for /usr, in build-deb/ (or the directory given), and prints
# its path.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-deb}

"$top/scripts/install_packages.sh" package >&2
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DENCRYPT_TESTS=OFF -DENCRYPT_BENCH=OFF -DENCRYPT_FUZZ=OFF -DENCRYPT_SANITIZE=OFF >/dev/null
ninja -C "$build" >&2
rm -f "$build"/encrypt_*.deb
(cd "$build" && cpack -G DEB >&2)
ls "$build"/encrypt_*.deb
