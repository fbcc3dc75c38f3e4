#!/usr/bin/env bash
# Installs the Debian packages that one use of this tree needs, if missing:
#   install_packages.sh build      build and run the program (scripts/try.sh)
#   install_packages.sh package    build, then the Debian package (scripts/package.sh)
#   install_packages.sh test       build and package, then every test, benchmark
#                                  and fuzz target (scripts/test.sh)
#   install_packages.sh pictures   build, then make the README's screen pictures
#                                  (scripts/pictures.sh)
#   install_packages.sh web        build the page (scripts/web.sh) and test it in
#                                  a real browser
set -euo pipefail

build_packages=(
  g++ cmake ninja-build pkg-config          # the compiler and the build
  libncurses-dev libasound2-dev             # terminal capabilities, sound
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev  # unit tests and benchmarks
  time                                      # the largest resident set of a benchmarked run
  python3 python3-pyte tmux                 # end-to-end tests under a pseudo-terminal
  acl                                       # ACLs set and read by the end-to-end tests
  e2fsprogs                                 # the small ext2 and ext4 file systems of the end-to-end tests
  clang valgrind                            # fuzzing (the runtime follows clang's version) and memory checks
  clang-format                              # the sources' style checked (scripts/format.sh --check)
  groff-base mandoc                         # the man pages' lint
  autopkgtest                               # the source package's tests (debian/tests) on the installed package
  parallel                                  # GNU parallel, for the README's drawer spread over hosts
)
package_packages=(
  dpkg-dev file                             # the package's dependencies found from the binaries
  debhelper                                 # the source package's build (debian/rules)
  lintian                                   # the package checked as Debian checks its own
)
web_packages=(
  emscripten                                # the shared core as WebAssembly, for the page
  chromium                                  # the page tested in a real browser, headless
)
pictures_packages=(
  xvfb xterm x11-apps imagemagick fonts-dejavu-core  # a real terminal on a virtual screen, captured to PNG
)

set_name=${1:-}
case "$set_name" in
  build) packages=("${build_packages[@]}") ;;
  package) packages=("${build_packages[@]}" "${package_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${package_packages[@]}" "${test_packages[@]}" "${web_packages[@]}") ;;
  pictures) packages=("${build_packages[@]}" "${pictures_packages[@]}") ;;
  web) packages=("${build_packages[@]}" "${web_packages[@]}") ;;
  *)
    echo "usage: $0 build|package|test|pictures|web" >&2
    exit 2
    ;;
esac

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
lists_updated=false
update_lists() {
  if ! $lists_updated; then
    $sudo apt-get update -qq
    lists_updated=true
  fi
}
install() {
  local missing=() package
  for package in "$@"; do
    installed "$package" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if ! command -v apt-get >/dev/null; then
    echo "Missing packages: ${missing[*]}. Install them with your package manager." >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  update_lists
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

# libFuzzer's runtime comes in a package named after clang's major version
# (libclang-rt-14-dev on Debian 12); older releases kept it in
# libclang-common-N-dev. Take the one that matches the clang installed.
fuzzer_runtime() {
  local major candidate
  major=$(clang -dumpversion | cut -d. -f1)
  if installed "libclang-rt-$major-dev"; then
    echo "libclang-rt-$major-dev"
    return 0
  fi
  command -v apt-get >/dev/null && update_lists >&2
  for candidate in "libclang-rt-$major-dev" "libclang-common-$major-dev"; do
    if apt-cache show "$candidate" >/dev/null 2>&1; then
      echo "$candidate"
      return 0
    fi
  done
  echo "No libFuzzer runtime package found for clang $major (looked for libclang-rt-$major-dev)." >&2
  exit 1
}

install "${packages[@]}"
if [ "$set_name" = test ]; then
  runtime=$(fuzzer_runtime)
  install "$runtime"
fi
