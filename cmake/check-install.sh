#!/bin/sh
# Installs the build into a temporary prefix (with a blank in its name, as a user's folder may
# have) and checks what a desktop needs of it: the programs, their shared files where the
# programs look for them (bin/../share/sorvane), and desktop entries that start the installed
# programs by their full paths.
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/my prefix"
fail() { echo "Install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install failed"; }

for program in unstow gadgetsave nestkeep runwarden slotwright sorvane-taskrun; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is missing"
done
for file in sorvexroot.pem sorvex.crt sorvex.key help/sve-help.html; do
  [ -s "$prefix/share/sorvane/$file" ] || fail "share/sorvane/$file is missing"
done
grep -q 'id="unstow"' "$prefix/share/sorvane/help/sve-help.html" || fail "the manual has no section for Unstow"

for program in unstow gadgetsave nestkeep runwarden slotwright; do
  entry="$prefix/share/applications/sorvane-$program.desktop"
  [ -f "$entry" ] || fail "no desktop entry for $program"
  desktop-file-validate "$entry" || fail "$entry is not a valid desktop entry"
  grep -q "^Exec=\"$prefix/bin/$program\"" "$entry" || fail "$entry does not start $prefix/bin/$program: $(grep ^Exec= "$entry")"
  [ -f "$prefix/share/icons/hicolor/scalable/apps/sorvane-$program.svg" ] || fail "no icon for $program"
done

# The installed programs run from there, with nothing of the build tree around them: each
# prints its help, and the runner refuses a wrong call (64).
for program in unstow gadgetsave nestkeep runwarden slotwright; do
  status=0
  env -i HOME="$work/home" PATH=/usr/bin:/bin XDG_CONFIG_HOME="$work/config" \
    "$prefix/bin/$program" --help >"$work/help.out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$work/help.out"; fail "the installed $program --help ended with $status"; }
  grep -qi "$program" "$work/help.out" || { cat "$work/help.out"; fail "the installed $program printed no help"; }
done
status=0
env -i HOME="$work/home" PATH=/usr/bin:/bin "$prefix/bin/sorvane-taskrun" >/dev/null 2>&1 || status=$?
[ "$status" -eq 64 ] || fail "the installed sorvane-taskrun ended with $status, not 64"
echo "Install: all found in place"
