#!/usr/bin/env bash
# Copies this tree's files into DIR, as they stand: those git tracks or
# would track (not what .gitignore leaves out: builds, caches), or, where
# the tree is no git checkout of its own (a copy, a tarball), every file but
# the build directories.
#
#   copy_tree.sh DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
mkdir -p "$1"
if [ "$(git -C "$top" rev-parse --show-toplevel 2>/dev/null)" = "$top" ]; then
  (cd "$top" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) | tar -xf - -C "$1"
else
  tar -C "$top" --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$1"
fi
