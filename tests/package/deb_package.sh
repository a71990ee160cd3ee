#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (when installed: no error, no warning),
# unpacks it into a scratch root and runs the installed vantrel headless on a copy of the demo
# drive: the stale files go, the caller list is merged into the log, and the exit status is 0.
# Usage (in the build directory): deb_package.sh CPACK SOURCE_DIR.
# Exit status 77 (skipped) when cpack, dpkg-deb, dpkg or setsid is missing.
set -euo pipefail
cpack="$1"
source_dir="$2"
demo_drive="$source_dir/demo/drive"
for tool in "$cpack" dpkg-deb dpkg setsid; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool not installed: skipped"
    exit 77
  fi
done

fail() {
  echo "FAIL: $*"
  exit 1
}

scratch="$PWD/package-test"
rm -rf "$scratch"
mkdir -p "$scratch"

"$cpack" -G DEB -B "$scratch/deb" --config CPackConfig.cmake >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack -G DEB failed"; }
debs=("$scratch"/deb/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "expected one .deb: ${debs[*]}"; fi
deb="${debs[0]}"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = vantrel ] || fail "Package: $(field Package)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Section)" ] || fail "no Section"
[ -n "$(field Description)" ] || fail "no Description"
case "$(field Depends)" in
  *libc6*) ;;
  *) fail "Depends does not name libc6: $(field Depends)" ;;
esac

if command -v lintian >/dev/null; then
  # Tags of the levels error and warning fail; pedantic and informational ones are shown only.
  lintian --fail-on error,warning --pedantic --info "$deb" >"$scratch/lintian" 2>&1 ||
    { cat "$scratch/lintian"; fail "lintian reports an error or a warning"; }
  if grep -q '^[EW]: ' "$scratch/lintian"; then
    cat "$scratch/lintian"
    fail "lintian reports an error or a warning"
  fi
else
  echo "lintian not installed: the lintian step is skipped"
fi

root="$scratch/root"
dpkg -x "$deb" "$root"
[ -x "$root/usr/bin/vantrel" ] || fail "usr/bin/vantrel is not in the package"
version="$(field Version)"
[ "$("$root/usr/bin/vantrel" --version)" = "vantrel $version" ] ||
  fail "vantrel --version does not say $version: $("$root/usr/bin/vantrel" --version)"

doc="$root/usr/share/doc/vantrel"
man="$root/usr/share/man/man1/vantrel.1.gz"
[ -f "$man" ] || fail "the compressed manual page is not in the package"
gzip -dc "$man" | cmp - "$source_dir/man/vantrel.1" || fail "the manual page is not man/vantrel.1"
[ -f "$doc/copyright" ] || fail "no copyright file"
head -n 1 "$doc/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable"
# The licence text in it, the paragraph of its own after the files', is LICENSE's from its first
# sentence on.
awk 'text { print } /^License: Expat$/ { if (++seen == 2) text = 1 }' "$doc/copyright" |
  sed 's/^ //; s/^\.$//' >"$scratch/licence"
sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" | cmp - "$scratch/licence" ||
  fail "the copyright file does not hold LICENSE"
[ -f "$doc/changelog.gz" ] || fail "no changelog"
gzip -dc "$doc/changelog.gz" | head -n 1 | grep -q "^vantrel ($version) " ||
  fail "the changelog does not begin with version $version"

drive="$scratch/drive"
cp -r "$demo_drive" "$drive"
cp "$drive/qx/work/CALLERS.LOG" "$scratch/log-before"
[ -e "$drive/qx/CALLERS.TMP" ] || fail "the demo drive has no caller list to merge"

# What standard output must hold, from the stale files the drive holds now: each report line
# with its CR LF, and a BEL behind each red one.
present() { [ -n "$(find "$drive/$1" -maxdepth 1 -iname "$2" -type f)" ]; }
report() {
  local dir="$1" name="$2" missing="$3"
  if present "$dir" "$name"; then
    printf '%s found, removing...\r\n\a' "$name"
  else
    printf '%s%s\r\n' "$name" "$missing"
  fi
}
{
  printf 'Vantrel v1.7 (c) 2026 The Vantrel team\r\n'
  report qx QXDOORS.DAT " not found"
  report qx QXMAIN.DAT " not found      "
  report qx QXMESS.DAT " not found"
  report qx QXFILE.DAT " not found"
  report qx/work QXWHOSON.DAT " not found"
  report qx DOOR.SYS " not found"
  printf 'callers.tmp found, appending to callers.log\r\n\a'
} >"$scratch/out-expected"

# No terminal at all: a new session, standard input and output redirected.
status=0
(cd "$drive" && setsid -w "$root/usr/bin/vantrel" </dev/null >"$scratch/out" 2>"$scratch/err") ||
  status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
[ ! -s "$scratch/err" ] || fail "standard error: $(cat "$scratch/err")"
cmp "$scratch/out-expected" "$scratch/out" || fail "standard output differs: $(od -c "$scratch/out")"

for stale in qx/QXDOORS.DAT qx/QXMAIN.DAT qx/QXMESS.DAT qx/QXFILE.DAT qx/DOOR.SYS \
  qx/work/QXWHOSON.DAT qx/CALLERS.TMP; do
  if present "$(dirname "$stale")" "$(basename "$stale")"; then fail "$stale is still there"; fi
done

# The log grew by one block behind what it held: lines ending in CR LF, the last four the
# trailer.
log="$drive/qx/work/CALLERS.LOG"
before=$(stat -c %s "$scratch/log-before")
cmp -n "$before" "$scratch/log-before" "$log" || fail "the log's old text changed"
tail -c +"$((before + 1))" "$log" >"$scratch/block"
printf '%s\r\n' "**********************************" "Callers.tmp found, appended above" \
  "**********************************" \
  "____________________________________________________________" >"$scratch/trailer"
trailer=$(stat -c %s "$scratch/trailer")
[ "$(stat -c %s "$scratch/block")" -gt "$trailer" ] || fail "no caller lines were appended"
tail -c "$trailer" "$scratch/block" | cmp - "$scratch/trailer" || fail "the block lacks its trailer"
if grep -qv $'\r$' "$scratch/block"; then fail "a line of the block does not end in CR LF"; fi

echo "ok: $(basename "$deb") installs and runs headless"
