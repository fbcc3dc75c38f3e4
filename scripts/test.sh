#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the normal
# build with its unit and end-to-end tests and the man pages' lint, the page
# built as WebAssembly and tested in headless Chromium, the
# Debian package built, installed, run and removed, the Debian source
# package built, checked by lintian and autopkgtest, both packages built
# twice to the same bytes, the AddressSanitizer + UBSan build, the
# ThreadSanitizer build over the unit tests on the real machine and the
# threads' end-to-end tests, a Valgrind pass over the end-to-end scenarios marked for it, and
# every fuzz target within a shared time budget. The sanitizer and fuzz
# builds are CMakePresets.json's.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
# Seconds of fuzzing shared by all targets (FUZZ_SECONDS=0 skips fuzzing).
fuzz_budget_seconds=${FUZZ_SECONDS:-240}
# Every build here fails on a compiler warning (the page's too, through its
# test); a user's build only warns.
werror=-DENCRYPT_WERROR=ON

"$top/scripts/install_packages.sh" test

echo "== build and test"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENCRYPT_TESTS=ON -DENCRYPT_BENCH=ON "$werror" >/dev/null
ninja -C "$top/build"
# Unit tests in parallel; the end-to-end tests one at a time, since they
# watch a terminal in real time and must not starve each other.
ctest --test-dir "$top/build" --output-on-failure -j "$jobs" -LE 'e2e|valgrind|web'
ctest --test-dir "$top/build" --output-on-failure -L e2e

echo "== the page: built by scripts/web.sh, tested in headless Chromium against encrypt-batch"
ctest --test-dir "$top/build" --output-on-failure -L web

echo "== the Debian package: contents, then installed, run and removed (as root)"
package=$("$top/scripts/package.sh" "$top/build-deb")
/usr/bin/python3 "$top/tests/package/test_package.py" "$package"
echo "== the Debian source package: built, lintian on its .changes, autopkgtest (as root)"
changes=$("$top/scripts/source_package.sh" "$top/build-source")
/usr/bin/python3 "$top/tests/package/test_source_package.py" "$changes"
echo "== both packages reproducible: built again from a copy elsewhere, the same bytes"
"$top/tests/package/test_reproducible.sh" "$package" "$changes"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S "$top" --preset debug-sanitize "$werror" >/dev/null
ninja -C "$top/build-asan"
cd "$top"  # where ctest finds the test presets
ctest --preset debug-sanitize -j "$jobs" -LE 'e2e|valgrind'
ctest --preset debug-sanitize -L e2e -LE soak

# The preset's options: a report fails the process at once, and a process
# ends without the sanitizer's second of sleep at its exit. It builds at
# -O1, as the sanitizer advises, and leaves out the unit tests on the
# simulated machine, which runs on one thread.
echo "== ThreadSanitizer: the unit tests on the real machine, the end-to-end tests of the threads"
cmake -S "$top" --preset thread-sanitize "$werror" >/dev/null
ninja -C "$top/build-tsan"
ctest --preset thread-sanitize -j "$jobs" -LE threads
ctest --preset thread-sanitize -L threads

echo "== Valgrind over the end-to-end scenarios"
ctest --test-dir "$top/build" --output-on-failure -L valgrind

if [ "$fuzz_budget_seconds" -gt 0 ]; then
  echo "== fuzzing, ${fuzz_budget_seconds}s shared by the targets, as many at a time as there are processors"
  cmake -S "$top" --preset fuzz "$werror" >/dev/null
  ninja -C "$top/build-fuzz"
  targets=$(ls "$top"/tests/fuzz/fuzz_*.cpp | wc -l)
  "$top/tests/fuzz/run_all.sh" "$top/build-fuzz" $((fuzz_budget_seconds / targets))
fi
echo "== all tests passed"
