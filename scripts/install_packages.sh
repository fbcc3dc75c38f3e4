#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config          # the compiler and the build
  libncurses-dev libasound2-dev             # terminal capabilities, sound
  libgtest-dev libgmock-dev libbenchmark-dev  # tests and benchmarks
  python3 python3-pyte tmux                 # end-to-end tests under a pseudo-terminal
  acl                                       # ACLs set and read by the end-to-end tests
  clang libclang-rt-14-dev valgrind         # fuzzing and memory checks
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null; then
  echo "Missing packages: ${missing[*]}. Install them with your package manager." >&2
  exit 1
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
