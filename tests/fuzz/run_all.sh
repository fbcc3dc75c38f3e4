#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a fixed time each, on a scratch
# copy of its seed corpus, so that the committed corpus never grows. Inputs
# that crash are kept in <build-dir>/fuzz-artifacts/<target>/. Fails if any
# target crashed or is missing.
#
#   tests/fuzz/run_all.sh <build-dir> <seconds-per-target>
set -euo pipefail

if [[ $# -ne 2 || ! $2 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 <build-dir> <seconds-per-target>" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd)
seconds=$2
sources_dir=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=()
for source in "$sources_dir"/fuzz_*.cpp; do
  name=$(basename "$source" .cpp)
  binary=$build_dir/tests/fuzz/$name
  if [[ ! -x $binary ]]; then
    echo "$name: no executable at $binary" >&2
    failed+=("$name")
    continue
  fi
  corpus=$scratch/$name
  mkdir -p "$corpus"
  cp -r "$sources_dir/corpus/$name/." "$corpus/"
  artifacts=$build_dir/fuzz-artifacts/$name
  mkdir -p "$artifacts"
  options=()
  # One key byte and the longest line, so that every range of positions is reached.
  [[ $name == fuzz_line_cipher ]] && options+=(-max_len=32768)

  log=$scratch/$name.log
  if "$binary" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$name: ok, ${runs:-?} executions in ${seconds} s"
  else
    echo "$name: FAILED, inputs in $artifacts; end of its log:" >&2
    tail -n 30 "$log" >&2
    failed+=("$name")
  fi
done

if ((${#failed[@]})); then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
