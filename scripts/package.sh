#!/usr/bin/env bash
# Builds the Debian package encrypt_VERSION_ARCH.deb from a release build
# configured for /usr, in build-deb/ (or the directory given), and prints
# its path. Its times (archive members, files, compressed headers) are the
# date of the changelog's latest entry, so that the same tree gives the same
# bytes wherever it is built.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-deb}

"$top/scripts/install_packages.sh" package >&2
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$top/doc/changelog" -S Timestamp)}
export SOURCE_DATE_EPOCH
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DENCRYPT_TESTS=OFF -DENCRYPT_BENCH=OFF -DENCRYPT_FUZZ=OFF -DENCRYPT_SANITIZE=OFF >/dev/null
ninja -C "$build" >&2
rm -f "$build"/encrypt_*.deb
(cd "$build" && cpack -G DEB >&2)
ls "$build"/encrypt_*.deb
