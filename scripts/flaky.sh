#!/usr/bin/env bash
# Usage: scripts/flaky.sh [N]   (N defaults to 10)
#        FLAKY_CORES=2,3 scripts/flaky.sh [N]   (the two cores, 0,1 by default)
# Builds (or reuses) the normal build and the AddressSanitizer + UBSan build,
# configured as scripts/test.sh does, runs the end-to-end tests of each N times
# in a row pinned to two cores, and prints each test's failures out of N per
# build. The output of every failed round is kept in the log directory named
# at the end. Exits non-zero when any test failed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
cores=${FLAKY_CORES:-0,1}
logs=$(mktemp -d "${TMPDIR:-/tmp}/encrypt-flaky.XXXXXX")

builds=(build build-asan)
declare -A configure=(
  [build]="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DENCRYPT_TESTS=ON -DENCRYPT_BENCH=ON"
  [build-asan]="-DCMAKE_BUILD_TYPE=Debug -DENCRYPT_SANITIZE=ON -DENCRYPT_BENCH=OFF"
)
# The sanitizer build leaves the soak out, as scripts/test.sh does.
declare -A labels=([build]="-L e2e" [build-asan]="-L e2e -LE soak")
declare -A environment=([build]="" [build-asan]="ASAN_OPTIONS=detect_leaks=1")

for build in "${builds[@]}"; do
  # shellcheck disable=SC2086  # the options are words
  cmake -S "$top" -B "$top/$build" -G Ninja ${configure[$build]} >/dev/null
  nice ninja -C "$top/$build" -j "$(($(nproc) < 6 ? $(nproc) : 6))" >/dev/null
done

declare -A failures=()
tests=()
for build in "${builds[@]}"; do
  # shellcheck disable=SC2086
  while read -r name; do
    [[ " ${tests[*]} " == *" $name "* ]] || tests+=("$name")
    failures["$build:$name"]=0
  done < <(ctest --test-dir "$top/$build" -N ${labels[$build]} | sed -n 's/^ *Test *#[0-9]*: *//p')
done

for build in "${builds[@]}"; do
  for round in $(seq "$runs"); do
    log="$logs/$build.$round.log"
    # shellcheck disable=SC2086
    env ${environment[$build]} taskset -c "$cores" \
      ctest --test-dir "$top/$build" ${labels[$build]} --output-on-failure >"$log" 2>&1 || true
    failed=$(sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: *\([^ ]*\) .*\*\*\*.*/\1/p' "$log")
    for name in $failed; do
      key="$build:$name"
      failures[$key]=$((${failures[$key]} + 1))
    done
    echo "$build round $round/$runs: $(echo "$failed" | grep -c . || true) failed" >&2
    [ -n "$failed" ] || rm "$log"
  done
done

header="failures out of $runs"
width=$(printf '%s\n' "$header" "${tests[@]}" | awk '{ if (length > w) w = length } END { print w }')
printf "%-${width}s" "$header"
printf "  %-12s" "${builds[@]}"
echo
any=0
for name in "${tests[@]}"; do
  printf "%-${width}s" "$name"
  for build in "${builds[@]}"; do
    count=${failures["$build:$name"]:-}
    if [ -z "$count" ]; then
      printf "  %-12s" "-"
    else
      printf "  %-12s" "$count/$runs"
      [ "$count" -eq 0 ] || any=1
    fi
  done
  echo
done
echo "logs of failed rounds: $logs"
exit $any
