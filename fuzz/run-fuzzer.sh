#!/usr/bin/env bash
# Builds one libFuzzer target with clang (address and undefined-behaviour sanitizers) and runs it
# for a bounded time. The target's first lines name what it needs:
#   // fuzz-sources: common/IniFileUtils.cpp platform/Translation.cpp   (may repeat)
#   // fuzz-packages: Qt6Core libcrypto        (pkg-config names; Qt6Core is always added)
#   // fuzz-link: partial   (the target reaches one part of a large module: the symbols of its
#                            other parts stay unresolved, and calling one would crash at once)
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
link=()
grep -q '^// fuzz-link: partial' "$source" && link+=(-Wl,--unresolved-symbols=ignore-in-object-files)
files=()
mkdir -p "$out/$name.moc"
for s in $sources; do
  files+=("$root/$s")
  # A module whose header declares a QObject class needs moc's output linked in too.
  header="$root/${s%.cpp}.h"
  if [ -f "$header" ] && grep -q 'Q_OBJECT' "$header"; then
    moc_file="$out/$name.moc/moc_$(basename "${s%.cpp}").cpp"
    "$(pkg-config --variable=libexecdir Qt6Core)/moc" -DQT_NO_KEYWORDS -I"$root" "$header" -o "$moc_file"
    files+=("$moc_file")
  fi
done

# Qt needs position-independent code.
clang++ -std=c++20 -gline-tables-only -O1 -fPIC -DQT_NO_KEYWORDS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" -I"$out/../generated" $(pkg-config --cflags $packages) \
  "$source" "${files[@]}" \
  $(pkg-config --libs $packages) "${link[@]}" -o "$out/$name"

seeds=()
[ -d "$root/fuzz/corpus/$name" ] && seeds+=("$root/fuzz/corpus/$name")
cd "$out"
"./$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  "$out/$name.corpus" "${seeds[@]}"
