#!/usr/bin/env bash
# Builds the Debian source package and its binary package from this tree,
# as a Debian developer would: the tree's files (those git tracks, as they
# stand) are copied into DIR/encrypt-VERSION, the upstream tarball
# encrypt_VERSION.orig.tar.gz is made from them without debian/, and
# dpkg-buildpackage -us -uc builds there. DIR is build-source/ or the
# directory given; it prints the path of the .changes file.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/build-source}

"$top/scripts/install_packages.sh" package >&2
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
upstream=${version%-*}
# The tarball's times and owners from the changelog, as the package's.
epoch=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Timestamp)

rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
"$top/scripts/copy_tree.sh" "$out/encrypt-$upstream"
tar -C "$out" --exclude="encrypt-$upstream/debian" --sort=name --mtime="@$epoch" --owner=0 --group=0 \
  --numeric-owner -cf - "encrypt-$upstream" | gzip -9 -n > "$out/encrypt_$upstream.orig.tar.gz"
(cd "$out/encrypt-$upstream" && dpkg-buildpackage -us -uc >&2)
ls "$out"/encrypt_"$version"_*.changes
