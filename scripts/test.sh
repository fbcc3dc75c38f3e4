#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the normal
# build, the AddressSanitizer + UBSan build, and the fuzz targets for a
# bounded time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-20}

"$top/scripts/install_packages.sh"

echo "== build and test"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$top/build"
ctest --test-dir "$top/build" --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S "$top" -B "$top/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENCRYPT_SANITIZE=ON -DENCRYPT_BENCH=OFF >/dev/null
ninja -C "$top/build-asan"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs"

if [ -x "$top/tests/fuzz/run_all.sh" ]; then
  echo "== fuzzing, ${fuzz_seconds}s per target"
  CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DENCRYPT_FUZZ=ON -DENCRYPT_TESTS=OFF -DENCRYPT_BENCH=OFF >/dev/null
  ninja -C "$top/build-fuzz"
  "$top/tests/fuzz/run_all.sh" "$top/build-fuzz" "$fuzz_seconds"
fi
echo "== all tests passed"
