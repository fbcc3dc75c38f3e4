#!/usr/bin/env bash
# Builds the page: the programs' shared core as WebAssembly, with Debian's
# emscripten, and the page around it, into build-web/dist/:
#   index.html            the page (open it from file://; it needs no server)
#   encrypt-core.js       encryptCore: loads encrypt-core.wasm from beside itself
#   encrypt-core.wasm     the core
#   encrypt-core-wasm.js  the same module's bytes as a script, for the page: a
#                         page opened from file:// may fetch nothing
#   page.js, zip.js, page.css
# Usage: scripts/web.sh [BUILD_DIR]   (default: build-web at the top of the tree)
# ENCRYPT_WERROR=ON fails the build on any compiler warning, as in the
# programs' build of that option (the page's test passes it on).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/build-web}
# The core and its loader together, at most this large.
limit_bytes=$((300 * 1024))

for tool in em++ emcmake gzip base64; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: apt-get install emscripten (scripts/install_packages.sh web)" >&2
    exit 1
  fi
done
# Debian's emscripten finds Debian's acorn there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

werror=${ENCRYPT_WERROR:-OFF}
if [ ! -f "$out/core/build.ninja" ]; then
  emcmake cmake -S "$top/web" -B "$out/core" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENCRYPT_WERROR="$werror" >/dev/null
else
  cmake "$out/core" -DENCRYPT_WERROR="$werror" >/dev/null
fi
ninja -C "$out/core" >/dev/null

dist="$out/dist"
mkdir -p "$dist"
carried="$dist/encrypt-core-wasm.js.new"
{
  echo "// encrypt-core.wasm, gzip-compressed in base64, for a page that may fetch nothing."
  printf 'var encryptCoreModuleGzip = "%s";\n' "$(gzip -9n < "$out/core/encrypt-core.wasm" | base64 -w0)"
} > "$carried"
mv "$carried" "$dist/encrypt-core-wasm.js"
# The loader inside a function, whose source encryptCore also starts its worker with.
loader="$dist/encrypt-core.js.new"
{
  echo "// The encrypt programs' shared core as WebAssembly, built by scripts/web.sh."
  echo "function encryptCoreGlue() {"
  cat "$out/core/encrypt-core.js"
  echo "return createEncryptCoreModule;"
  echo "}"
  cat "$top/web/core_api.js"
} > "$loader"
mv "$loader" "$dist/encrypt-core.js"
install -m 644 "$out/core/encrypt-core.wasm" "$top/web/index.html" "$top/web/page.js" "$top/web/zip.js" \
  "$top/web/page.css" "$dist/"

loader_bytes=$(stat -c %s "$dist/encrypt-core.js")
module_bytes=$(stat -c %s "$dist/encrypt-core.wasm")
if [ $((loader_bytes + module_bytes)) -gt "$limit_bytes" ]; then
  echo "encrypt-core.js and encrypt-core.wasm are $loader_bytes + $module_bytes bytes, more than $limit_bytes" >&2
  exit 1
fi
echo "$dist/index.html (encrypt-core.js: $loader_bytes bytes, encrypt-core.wasm: $module_bytes bytes)"
