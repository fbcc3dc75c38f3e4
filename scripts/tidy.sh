#!/usr/bin/env bash
# Runs clang-tidy's checks of .clang-tidy (bug and performance) over every
# source in a build's compile database, prints each finding once, by its
# path in the tree, and exits 1 if there is any. It takes about five minutes
# of processor time (two and a half on 2 cores), so CI leaves it to a run by hand.
# Usage: scripts/tidy.sh [BUILD_DIR]   (default: build at the top of the tree,
#                                      configured first if it has no compile database)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$top/build}")

for tool in clang-tidy run-clang-tidy; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: apt-get install clang-tidy" >&2
    exit 1
  fi
done
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi

# Without its colours and its own chatter; a header's finding once, however
# many sources include it, named by its path in the tree rather than through
# the layer's include root in the build (cmake/layers.cmake).
status=0
run-clang-tidy -p "$build" -j "$(nproc)" -quiet 2>&1 | awk -v top="$top/" -v layers="$build/layers/" '
  BEGIN { shown = 1 }
  { gsub(/\033\[[0-9;]*m/, "") }
  /^clang-tidy(-[0-9]+)? / || /^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$/ { next }
  index($0, layers) == 1 { rest = substr($0, length(layers) + 1); sub(/^[^\/]*\//, "", rest); $0 = rest }
  index($0, top) == 1 { $0 = substr($0, length(top) + 1) }
  /:[0-9]+:[0-9]+: (warning|error): / { shown = !($0 in seen); seen[$0] = 1 }
  shown { print }
' || status=$?
if [ "$status" -ne 0 ]; then
  echo "clang-tidy: the findings above (.clang-tidy says which checks run and why some do not)" >&2
  exit 1
fi
echo "clang-tidy: no findings"
