#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a fixed time each, on a scratch
# copy of its seed corpus, so that the committed corpus never grows. Inputs
# that crash are kept in <build-dir>/fuzz-artifacts/<target>/. Prints the
# executions and crashes of each target and their totals; fails if any
# target crashed or is missing.
#
#   tests/fuzz/run_all.sh <build-dir> [seconds-per-target]
#
# Without a time, the targets share 240 seconds of fuzzing equally, which
# keeps the whole run inside a 5-minute budget. A fuzzer keeps one processor
# busy, so the targets run as many at a time as there are processors
# (FUZZ_JOBS to choose): each still gets its whole time on a processor of
# its own, and the run ends sooner.
set -euo pipefail

budget_seconds=240
if [[ $# -lt 1 || $# -gt 2 || ( $# -eq 2 && ! $2 =~ ^[1-9][0-9]*$ ) ]]; then
  echo "usage: $0 <build-dir> [seconds-per-target]" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd)
sources_dir=$(cd "$(dirname "$0")" && pwd)
sources=("$sources_dir"/fuzz_*.cpp)
seconds=${2:-$((budget_seconds / ${#sources[@]}))}
at_once=${FUZZ_JOBS:-$(nproc)}
# An input that runs this long counts as a hang; the whole target is cut off
# a little after its time in case the fuzzer itself does not stop.
input_timeout_seconds=10
grace_seconds=$((input_timeout_seconds + 20))

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Whatever a crashed target leaves in its temporary directory goes with the scratch.
export TMPDIR=$scratch

count_artifacts() { find "$1" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'leak-*' -o -name 'oom-*' \) | wc -l; }

# Fuzzes target `name` for its time; leaves "<executions> <crashes> <exit status>" in its result file.
fuzz_one() {
  local name=$1 binary=$build_dir/tests/fuzz/$1
  local corpus=$scratch/corpus/$name artifacts=$build_dir/fuzz-artifacts/$name log=$scratch/$name.log
  mkdir -p "$corpus" "$artifacts"
  cp -r "$sources_dir/corpus/$name/." "$corpus/"
  local crashes_before options=() status=0 runs crashes
  crashes_before=$(count_artifacts "$artifacts")
  # One key byte and the longest line, so that every range of positions is reached.
  [[ $name == fuzz_line_cipher ]] && options+=(-max_len=32768)
  # Lines longer than the longest a channel delivers.
  [[ $name == fuzz_text_reader ]] && options+=(-max_len=70000)
  timeout --kill-after=5 $((seconds + grace_seconds)) \
    "$binary" "${options[@]}" -max_total_time="$seconds" -timeout="$input_timeout_seconds" \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  crashes=$(($(count_artifacts "$artifacts") - crashes_before))
  ((status != 0 && crashes == 0)) && crashes=1  # died without leaving its input
  echo "${runs:-0} $crashes $status" >"$scratch/$name.result"
}

names=()
for source in "${sources[@]}"; do
  name=$(basename "$source" .cpp)
  names+=("$name")
  if [[ ! -x $build_dir/tests/fuzz/$name ]]; then
    echo "missing" >"$scratch/$name.result"
    continue
  fi
  while (($(jobs -rp | wc -l) >= at_once)); do wait -n || true; done
  fuzz_one "$name" &
done
wait

failed=()
total_runs=0
total_crashes=0
for name in "${names[@]}"; do
  read -r runs crashes status <"$scratch/$name.result"
  if [[ $runs == missing ]]; then
    echo "$name: no executable at $build_dir/tests/fuzz/$name" >&2
    failed+=("$name")
    continue
  fi
  total_runs=$((total_runs + runs))
  total_crashes=$((total_crashes + crashes))
  printf '%-20s %10d executions in %3d s, crashes: %d\n' "$name" "$runs" "$seconds" "$crashes"
  if ((crashes)); then
    echo "$name: FAILED (exit status $status), inputs in $build_dir/fuzz-artifacts/$name; end of its log:" >&2
    tail -n 30 "$scratch/$name.log" >&2
    failed+=("$name")
  fi
done
printf '%-20s %10d executions in %3d s, crashes: %d\n' "total" "$total_runs" $((seconds * ${#sources[@]})) "$total_crashes"

if ((${#failed[@]})); then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
