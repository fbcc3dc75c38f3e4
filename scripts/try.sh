#!/usr/bin/env bash
# Installs what building and running need, builds the program and encrypts
# the shipped sample in a scratch directory, so that the main job shows at
# once; the scratch directory goes again at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

"$top/scripts/install_packages.sh" build
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENCRYPT_TESTS=OFF -DENCRYPT_BENCH=OFF >/dev/null
# Everything `cmake --install build` puts in place.
ninja -C "$top/build" encrypt encrypt-command encrypt-batch man_pages

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$top/examples/MEMOS.TXT" "$scratch/"
cd "$scratch"
echo "Encrypting examples/MEMOS.TXT with the password 413020 into MEMOS.ZEC."
echo "The program waits for a key at its end: press any key (Enter, say) to close it."
read -r -t 3 -n 1 -s -p "Starting in 3 seconds, or at a key..." || true
echo
"$top/build/encrypt" E MEMOS.TXT 413020
echo "encrypt wrote MEMOS.ZEC, $(wc -c < MEMOS.ZEC) bytes, in a scratch directory that is now removed."
echo "The program is $top/build/encrypt; README.md shows how to use and install it."
