#!/usr/bin/env bash
# Builds the page: the programs' shared core as WebAssembly, with Debian's
# emscripten, and the page around it, into build-web/dist/:
#   index.html        the page (open it from file://; it needs no server)
#   encrypt-core.js   encryptCore, with the module packed inside it
#   page.js, zip.js, page.css
# Usage: scripts/web.sh [BUILD_DIR]   (default: build-web at the top of the tree)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/build-web}
# The core with its loader, and the module packed in, at most this large.
limit_bytes=$((300 * 1024))

for tool in em++ emcmake gzip base64; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: apt-get install emscripten (scripts/install_packages.sh web)" >&2
    exit 1
  fi
done
# Debian's emscripten finds Debian's acorn there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

if [ ! -f "$out/core/build.ninja" ]; then
  emcmake cmake -S "$top/web" -B "$out/core" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
ninja -C "$out/core" >/dev/null

dist="$out/dist"
mkdir -p "$dist"
packed="$dist/encrypt-core.js.new"
{
  echo "// The encrypt programs' shared core as WebAssembly, built by scripts/web.sh."
  printf 'var encryptCoreModuleGzip = "%s";\n' "$(gzip -9n < "$out/core/encrypt-core.wasm" | base64 -w0)"
  cat "$out/core/encrypt-core.js"
} > "$packed"
mv "$packed" "$dist/encrypt-core.js"
cp "$top/web/index.html" "$top/web/page.js" "$top/web/zip.js" "$top/web/page.css" "$dist/"

size=$(stat -c %s "$dist/encrypt-core.js")
if [ "$size" -gt "$limit_bytes" ]; then
  echo "encrypt-core.js is $size bytes, more than $limit_bytes" >&2
  exit 1
fi
echo "$dist/index.html (encrypt-core.js: $size bytes)"
