#!/usr/bin/env bash
# Installs what building and running need, builds the program and encrypts
# the shipped sample in a scratch directory, so that the main job shows at once.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

"$top/scripts/install_packages.sh" build
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENCRYPT_TESTS=OFF -DENCRYPT_BENCH=OFF >/dev/null
ninja -C "$top/build" encrypt encrypt-command man_pages

scratch=$(mktemp -d)
cp "$top/examples/MEMOS.TXT" "$scratch/"
cd "$scratch"
"$top/build/encrypt" E MEMOS.TXT 413020
echo "Encrypted copy: $scratch/MEMOS.ZEC"
