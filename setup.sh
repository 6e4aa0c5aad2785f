#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the suite and then, as asked:
#   ./setup.sh run PROGRAM [ARGS…]   build only that program and its shared files, and start it
#                                    (unstow, gadgetsave, nestkeep, runwarden, slotwright)
#   ./setup.sh install [PREFIX]      build the programs and install them below PREFIX (~/.local)
#   ./setup.sh test                  run every test (CTest)
#   ./setup.sh build                 only build
#   ./setup.sh sanitize              build with AddressSanitizer and UndefinedBehaviorSanitizer in
#                                    build-sanitize and run every test there (long; not in CI)
#   ./setup.sh bench [NAME…]         also install what only the benchmarks need (rsync, curl …), then run
#                                    the named benchmarks of build/bench, all when none is named
#                                    (long; not in CI)
# Packages are installed only when missing, so a second run does not touch apt.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${SORVANE_BUILD_DIR:-$here/build}
action=${1:-build}
[ $# -gt 0 ] && shift

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  zlib1g-dev libssl-dev libacl1-dev libudev-dev libmtp-dev libpcre2-dev
  gettext
  # what the programs call at run time: xhost lets another account's windows onto the X
  # display and xprop lists the windows to end (Runwarden); gio marks desktop shortcuts
  # trusted and gsettings reads the dark style (every program)
  x11-xserver-utils x11-utils libglib2.0-bin
  # libFuzzer targets run under CTest; the test Format checks every source's layout
  clang libclang-rt-14-dev clang-format
  # outside tools the format and permission tests compare against
  gzip zip unzip p7zip-full libarchive-tools openssl util-linux attr acl xxd python3
  # the manual that the Help buttons open is made from the README
  python3-markdown
  poppler-utils desktop-file-utils xdg-utils python3-gi gir1.2-glib-2.0
  # the SMTP server of the mail tests and benchmark
  python3-aiosmtpd
  # systemd-analyze checks the calendar lines and units of scheduled tasks
  systemd
  # one font, so that widget metrics are the same everywhere
  fonts-dejavu-core
  # a private X display for the tests of Runwarden's display access
  xvfb
  # a FUSE file system, for the tests of what such file systems lack (unnamed temporary files)
  bindfs
  # a FAT stick through FUSE, which holds no Unix mode (Gadgetsave's destinations)
  fusefat dosfstools
)
# Only the benchmarks compare against these; tests and CI do without them.
bench_packages=(rsync curl time e2fsprogs pigz)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Builds the targets named, or everything.
build_suite() {
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build "$build" -j "$jobs" --target "$@"
  else
    cmake --build "$build" -j "$jobs"
  fi
}

# Every test of a build made with AddressSanitizer and UndefinedBehaviorSanitizer, in a folder
# of its own. Any report fails the test that caused it: UBSan stops at its first finding, ASan
# (leaks included) at every error. The fuzz targets are left out: they are sanitized builds of
# their own and run under the main build's tests. Some tests preload a library that makes
# system calls fail; it comes before the ASan runtime, which then needs to be told so.
sanitize_suite() {
  local folder=${SORVANE_SANITIZE_DIR:-$here/build-sanitize}
  local flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  cmake -S "$here" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  cmake --build "$folder" -j "$jobs"
  cd "$folder"
  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:verify_asan_link_order=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j "$jobs" -E '^fuzz_' "$@"
}

# Each benchmark of build/bench named, or all of them; the status says whether any failed.
run_benchmarks() {
  local names=("$@") failed=0
  if [ ${#names[@]} -eq 0 ]; then
    for f in "$build"/bench/*; do
      [ -f "$f" ] && [ -x "$f" ] && names+=("$(basename "$f")")
    done
  fi
  for name in "${names[@]}"; do
    if [ ! -x "$build/bench/$name" ]; then
      echo "No benchmark $name in $build/bench" >&2
      failed=1
      continue
    fi
    echo "== $name"
    "$build/bench/$name" || { echo "$name failed" >&2; failed=1; }
  done
  return $failed
}

jobs=${SORVANE_JOBS:-$(nproc)}
[ "$action" = bench ] && packages+=("${bench_packages[@]}")
install_packages
programs=(unstow gadgetsave nestkeep runwarden slotwright)
case "$action" in
  sanitize) ;;
  run)
    program=${1:-unstow}
    case " ${programs[*]} " in
      *" $program "*) ;;
      *) echo "No program $program; one of: ${programs[*]}" >&2; exit 2 ;;
    esac
    build_suite "$program" taskrun sorvane_shared_files
    ;;
  install) build_suite "${programs[@]}" taskrun sorvane_shared_files ;;
  *) build_suite ;;
esac

case "$action" in
  build) ;;
  test)
    cd "$build"
    ctest --output-on-failure -j "$jobs" "$@"
    ;;
  sanitize)
    sanitize_suite "$@"
    ;;
  bench)
    run_benchmarks "$@"
    ;;
  install)
    cmake --install "$build" --prefix "${1:-$HOME/.local}"
    ;;
  run)
    [ $# -gt 0 ] && shift
    # Without a display the program runs on the offscreen platform, as unattended runs do.
    exec "$build/bin/$program" "$@"
    ;;
  *)
    echo "usage: $0 [build | test | sanitize | bench [NAME…] | run PROGRAM [ARGS…] | install [PREFIX]]" >&2
    exit 2
    ;;
esac
