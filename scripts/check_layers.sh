#!/usr/bin/env bash
# Fails when an include points up the layers, or when a subsystem folder
# includes an operating-system header. From the bottom up:
#   runtime/   failure kinds, number rules, end hooks: includes nothing else
#   machine/   the PC and DOS interfaces, the host and sim machines
#   transform/ the line cipher, on the runtime floor only
#   textfile/  console/   on machine/ and runtime/
#   control/   program flow, on everything above
#   batch/     the batch program's own code, on the same floors as control/;
#              batch/host/ what it alone asks of the system
#   tools/     the bundled command interpreter, on textfile/, machine/, runtime/
#   app/       the two mains, which choose the machine: may include anything
# Usage: check_layers.sh [TOP]   (TOP defaults to the top of this tree)
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$top"

declare -A allowed=(
  [runtime]="runtime"
  [machine]="machine"
  [transform]="transform runtime"
  [textfile]="textfile machine runtime"
  [console]="console machine runtime"
  [control]="control console textfile transform machine runtime"
  [batch]="batch console textfile transform machine runtime"
  [tools]="tools textfile machine runtime"
)
# Folders whose code is the model of the PC program: the OS sits behind
# machine/host/, and behind batch/host/ for what only the batch program asks of it.
model_folders="runtime transform textfile console control batch tools"

status=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS=: read -r file line text; do
    target=$(sed -n 's/^#include "\([^/"]*\)\/.*/\1/p' <<<"$text")
    [ -n "$target" ] || continue
    if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
      echo "$file:$line: $folder/ may not include from $target/: $text"
      status=1
    fi
  done < <(grep -rn --include='*.cpp' --include='*.h' '^#include "' "$folder")
done
for folder in $model_folders; do
  [ -d "$folder" ] || continue
  # Standard C++ headers have no ".h"; any <....h> is a system header.
  while IFS= read -r hit; do
    echo "$hit: an operating-system header belongs in machine/host/ (or batch/host/)"
    status=1
  done < <(grep -rn --include='*.cpp' --include='*.h' --exclude-dir=host '^#include <[^>]*\.h>' "$folder" || true)
done
exit "$status"
