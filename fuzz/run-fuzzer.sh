#!/usr/bin/env bash
# Builds one libFuzzer target with clang (address and undefined-behaviour sanitizers) and runs it
# for a bounded time. The target's first lines name what it needs:
#   // fuzz-sources: common/IniFileUtils.cpp platform/Translation.cpp   (may repeat)
#   // fuzz-packages: Qt6Core libcrypto        (pkg-config names; Qt6Core is always added)
# Exit status: non-zero when the build fails or the fuzzer finds a crash, leak or timeout.
set -euo pipefail
source=$1
out=$2
seconds=${3:-20}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
name=$(basename "$source" .cpp)
mkdir -p "$out/$name.corpus"

sources=$(sed -n 's|^// fuzz-sources:||p' "$source" | tr '\n' ' ')
packages="Qt6Core $(sed -n 's|^// fuzz-packages:||p' "$source" | head -n 1)"
files=()
for s in $sources; do files+=("$root/$s"); done

# Qt needs position-independent code; moc is not run, so fuzzed modules must not need it.
clang++ -std=c++20 -g -O1 -fPIC -DQT_NO_KEYWORDS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" -I"$out/../generated" $(pkg-config --cflags $packages) \
  "$source" "${files[@]}" \
  $(pkg-config --libs $packages) -o "$out/$name"

seeds=()
[ -d "$root/fuzz/corpus/$name" ] && seeds+=("$root/fuzz/corpus/$name")
cd "$out"
"./$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  "$out/$name.corpus" "${seeds[@]}"
