#!/usr/bin/env bash
# Formats the tree's C++ sources by .clang-format, in place; with --check it
# changes nothing and lists each file that differs from it, with the number
# of its lines that would change, and exits 1 if any file differs.
# Usage: scripts/format.sh [--check] [FILE...]
#   (default: every .cpp and .h of the tree that git tracks or would track)
# The style is written for Debian 12's clang-format 14; another version may
# break a few lines otherwise.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
check=false
if [ "${1:-}" = --check ]; then
  check=true
  shift
fi

# The check, which the tests run, is skipped (exit 77) where it cannot be
# made faithfully: without clang-format, or with a version of another style.
if ! command -v clang-format >/dev/null; then
  echo "clang-format is missing: apt-get install clang-format" >&2
  $check && echo "skipped: no clang-format" && exit 77
  exit 1
fi
major=$(clang-format --version | sed -n 's/.*version \([0-9]*\).*/\1/p')
if $check && [ "$major" != 14 ]; then
  echo "skipped: clang-format $major, not the 14 the style is written for"
  exit 77
fi

if [ $# -gt 0 ]; then
  files=("$@")
else
  cd "$top"
  if git rev-parse --show-toplevel >/dev/null 2>&1; then
    mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')
  else
    # A copy of the tree without git: every source but the build directories'.
    mapfile -d '' files < <(find . \( -path './build*' -o -path './obj-*' \) -prune -o \
      -type f \( -name '*.cpp' -o -name '*.h' \) -printf '%P\0' | sort -z)
  fi
fi

if ! $check; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi

# One pass over all of them first; the files are listed only when one differs.
if clang-format --style=file --dry-run -Werror "${files[@]}" 2>/dev/null; then
  echo "every file follows .clang-format"
  exit 0
fi
formatted=$(mktemp)
trap 'rm -f "$formatted"' EXIT
differing=0
changed_lines=0
for file in "${files[@]}"; do
  clang-format --style=file "$file" >"$formatted"
  cmp -s "$formatted" "$file" && continue
  # The lines of the file as it stands that the format would change or remove.
  lines=$(diff --old-line-format=x --new-line-format= --unchanged-line-format= "$file" "$formatted" | wc -c) || true
  echo "$file: $lines lines"
  differing=$((differing + 1))
  changed_lines=$((changed_lines + lines))
done
if [ "$differing" -gt 0 ]; then
  echo "$differing files, $changed_lines lines differ from .clang-format (scripts/format.sh formats them)" >&2
  exit 1
fi
echo "every file follows .clang-format"
