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

cp -r "$demo_drive" "$scratch/drive"
cp "$scratch/drive/qx/work/CALLERS.LOG" "$scratch/log-before"

# No terminal at all: a new session, standard input and output redirected.
status=0
(cd "$scratch/drive" && setsid -w "$root/usr/bin/vantrel" </dev/null >"$scratch/out" 2>"$scratch/err") ||
  status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
[ ! -s "$scratch/err" ] || fail "standard error: $(cat "$scratch/err")"

for stale in qx/QXDOORS.DAT qx/QXMESS.DAT qx/DOOR.SYS qx/work/QXWHOSON.DAT qx/CALLERS.TMP; do
  [ ! -e "$scratch/drive/$stale" ] || fail "$stale is still there"
done

# The demo drive's caller list holds two callers; the log gains them, an item a line, and the
# trailer, directly behind what it held.
{
  cat "$scratch/log-before"
  printf '%s\r\n' "Grace Hopper" "Arlington, VA" 12-22-2026 22:40 9600 1 \
    "Linus Torvalds" "Helsinki, FI" 12-22-2026 23:15 28800 4 \
    "**********************************" "Callers.tmp found, appended above" \
    "**********************************" \
    "____________________________________________________________"
} >"$scratch/log-expected"
cmp "$scratch/log-expected" "$scratch/drive/qx/work/CALLERS.LOG" ||
  fail "the caller log is not the old log followed by the merged block"

# The report lines with their CR LF, and a BEL behind each red one.
printf '%s' $'Vantrel v1.7 (c) 2026 The Vantrel team\r\n'\
$'QXDOORS.DAT found, removing...\r\n\a'\
$'QXMAIN.DAT not found      \r\n'\
$'QXMESS.DAT found, removing...\r\n\a'\
$'QXFILE.DAT not found\r\n'\
$'QXWHOSON.DAT found, removing...\r\n\a'\
$'DOOR.SYS found, removing...\r\n\a'\
$'callers.tmp found, appending to callers.log\r\n\a' >"$scratch/out-expected"
cmp "$scratch/out-expected" "$scratch/out" || fail "standard output differs: $(od -c "$scratch/out")"
echo "ok: $(basename "$deb") installs and runs headless"
