#!/usr/bin/env bash
# Makes the README's screen pictures again: the real program in a real
# terminal (xterm on a virtual X screen), each captured to doc/screens/*.png
# once its screen has come to rest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
screens="$top/doc/screens"

"$top/scripts/install_packages.sh" pictures
"$top/scripts/install_packages.sh" web
# The build directory as it is, or, where there is none yet, one configured
# as scripts/try.sh does (no tests, so no test packages needed).
[ -f "$top/build/CMakeCache.txt" ] ||
  cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENCRYPT_TESTS=OFF -DENCRYPT_BENCH=OFF >/dev/null
ninja -C "$top/build" encrypt encrypt-command encrypt-batch >/dev/null

scratch=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# A white root window, so that the terminal's black edges are its own.
Xvfb -displayfd 3 -screen 0 1024x600x24 -nolisten tcp -wr 3>"$scratch/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do
  [ -s "$scratch/display" ] && break
  sleep 0.1
done
export DISPLAY=":$(cat "$scratch/display")"

title=encrypt-screen
# The window's contents, to tell when they have stopped changing.
window_digest() { xwd -silent -name "$title" 2>/dev/null | md5sum; }

# shot NAME MIN_SECONDS COMMAND...: runs the program in an 80 x 25 xterm in
# the work directory and saves the window once it has shown the same
# picture for two seconds, and not before MIN_SECONDS.
shot() {
  local name=$1 min_seconds=$2 started last now terminal_pid
  shift 2
  xterm -T "$title" -geometry 80x25+8+8 -fa "DejaVu Sans Mono" -fs 11 -bg black -fg white -b 4 \
    +sb -bc -e sh -c 'cd "$0" && exec "$@"' "$scratch/work" "$@" &
  terminal_pid=$!
  started=$SECONDS
  last=""
  while true; do
    sleep 2
    now=$(window_digest)
    if [ "$now" = "$last" ] && [ $((SECONDS - started)) -ge "$min_seconds" ]; then
      break
    fi
    last=$now
    if [ $((SECONDS - started)) -gt 120 ]; then
      echo "the screen for $name never came to rest" >&2
      exit 1
    fi
  done
  import -silent -window "$title" -colors 16 "png8:$screens/$name.png"
  kill "$terminal_pid" 2>/dev/null || true
  wait "$terminal_pid" 2>/dev/null || true
  echo "$screens/$name.png: $(stat -c %s "$screens/$name.png") bytes"
}

mkdir -p "$screens" "$scratch/work"
cp "$top/examples/MEMOS.TXT" "$scratch/work/"
export TERM=xterm-256color LC_ALL=C.UTF-8
# The help screen after its three passes (about 8 s), in its 30-second wait.
shot help 10 "$top/build/encrypt"
# An encryption: the progress rows, the done message and the closing message.
shot encryption 1 "$top/build/encrypt" E MEMOS.TXT 413020
# A decryption at its question.
shot decryption 1 "$top/build/encrypt" C MEMOS.ZEC 413020
# The page in headless Chromium, a memo dropped on it with its password.
"$top/scripts/web.sh" "$top/build-web" >/dev/null
/usr/bin/python3 "$top/scripts/page_picture.py" "$top/build/encrypt-batch" "$top/build-web/dist" "$scratch/page.png"
"$(command -v convert-im6.q16 || command -v convert)" "$scratch/page.png" -colors 64 "png8:$screens/page.png"
echo "$screens/page.png: $(stat -c %s "$screens/page.png") bytes"
