#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root and runs the installed vantrel
# headless on a copy of the demo drive: the stale files go, the caller list is merged into the
# log, and the exit status is 0.
# Usage (in the build directory): deb_package.sh CPACK DEMO_DRIVE.
# Exit status 77 (skipped) when cpack, dpkg-deb, dpkg or setsid is missing.
set -euo pipefail
cpack="$1"
demo_drive="$2"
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

root="$scratch/root"
dpkg -x "$deb" "$root"
[ -x "$root/usr/bin/vantrel" ] || fail "usr/bin/vantrel is not in the package"
[ -f "$root/usr/share/man/man1/vantrel.1" ] || fail "the manual page is not in the package"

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
