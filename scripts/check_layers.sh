#!/usr/bin/env bash
# Fails when a folder of the model includes an operating-system header: the
# OS sits behind machine/host/, and behind batch/host/ for what only the
# batch program asks of it; only those two and the mains in app/ include one.
# That an include points down the layers the build itself sees: a layer
# reaches only the headers of the layers it links (cmake/layers.cmake).
# Usage: check_layers.sh [TOP]   (TOP defaults to the top of this tree)
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$top"

# machine/ too, but for machine/host/; and machine/sim/, the machine of the tests.
model_folders="runtime machine transform textfile commandline console control batch tools"

status=0
for folder in $model_folders; do
  [ -d "$folder" ] || continue
  # Standard C++ headers have no ".h"; any <....h> is a system header, but
  # for the compiler's own vector intrinsics (the wider steps on x86-64).
  while IFS= read -r hit; do
    echo "$hit: an operating-system header belongs in machine/host/ (or batch/host/)"
    status=1
  done < <(grep -rn --include='*.cpp' --include='*.h' --exclude-dir=host '^#include <[^>]*\.h>' "$folder" |
             grep -v ':#include <immintrin\.h>$' || true)
done
exit "$status"
