#!/usr/bin/env bash
# Both Debian packages are reproducible: built again from a copy of this
# tree in another directory, scripts/package.sh's package and every binary
# package of scripts/source_package.sh's .changes are the same bytes as the
# ones given.
#
# Run as: test_reproducible.sh path/to/encrypt_VERSION_ARCH.deb path/to/encrypt_VERSION_ARCH.changes
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 2 ] || { echo "usage: $0 PACKAGE.deb SOURCE.changes" >&2; exit 2; }
package=$(realpath "$1")
changes=$(realpath "$2")

# Beside the other build directories (a scratch directory may not allow
# running the build's scripts), under a path of another length, so that no
# build path can hide in the bytes.
scratch="$top/build-reproducible"
rm -rf "$scratch"
trap 'rm -rf "$scratch"' EXIT
again="$scratch/built/again/elsewhere"
"$top/scripts/copy_tree.sh" "$again/tree"

differs=0
same() {
  if cmp -s "$1" "$2"; then
    echo "test_reproducible: $(basename "$1"): the same bytes"
  else
    echo "FAIL: $(basename "$1") differs when built in $(dirname "$2")" >&2
    differs=1
  fi
}

same "$package" "$("$again/tree/scripts/package.sh" "$again/tree/build-deb")"
again_changes=$("$again/tree/scripts/source_package.sh" "$again/source")
for deb in $(awk '/^Files:/ { listed = 1; next } /^[^ ]/ { listed = 0 } listed && /\.deb$/ { print $NF }' "$changes"); do
  same "$(dirname "$changes")/$deb" "$(dirname "$again_changes")/$deb"
done
exit $differs
