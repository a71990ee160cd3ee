#!/usr/bin/env bash
# The command of contrib/vantrel.service, run as systemd would start it (its shell command with
# systemd's escapes undone, the built vantrel in place of /usr/bin/vantrel) on a copy of the demo
# drive without a terminal: standard output holds the report as plain lines, without CR or BEL,
# and standard error the failure reasons, unchanged.
# Usage: journal_lines.sh VANTREL SOURCE_DIR. Exit status 77 (skipped) when setsid is missing.
set -euo pipefail
vantrel="$1"
source_dir="$2"
command -v setsid >/dev/null || { echo "setsid not installed: skipped"; exit 77; }

fail() {
  echo "FAIL: $*"
  exit 1
}

scratch="$(mktemp -d)"
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT

# ExecStart= with its continuation lines joined; the shell command is the single-quoted word.
exec_start="$(sed -n '/^ExecStart=/,/[^\\]$/p' "$source_dir/contrib/vantrel.service" |
  sed 's/\\$//' | tr -d '\n')"
case "$exec_start" in
  *"--stderr-priority=warning"*) ;;
  *) fail "standard error does not reach the journal at priority warning: $exec_start" ;;
esac
case "$exec_start" in
  *"/bin/bash -o pipefail -c '"*) ;;
  *) fail "the shell does not hand vantrel's exit status on: $exec_start" ;;
esac
shell_command="${exec_start#*/bin/bash -o pipefail -c \'}"
shell_command="${shell_command%\'}"
# systemd takes "\\" for "\"; a shell in double quotes does the same, so either way the same.
shell_command="${shell_command//\\\\/\\}"
shell_command="${shell_command//\/usr\/bin\/vantrel/$vantrel}"

cp -r "$source_dir/demo/drive" "$scratch/drive"
chmod a-w "$scratch/drive/qx/QXMESS.DAT"
(cd "$scratch/drive" && setsid -w bash -o pipefail -c "$shell_command" </dev/null \
  >"$scratch/out" 2>"$scratch/err") || fail "the command failed: $shell_command"

if LC_ALL=C grep -q $'[\r\a]' "$scratch/out"; then fail "CR or BEL left: $(od -c "$scratch/out")"; fi
[ "$(wc -l <"$scratch/out")" -eq 8 ] || fail "not eight lines: $(cat "$scratch/out")"
[ "$(head -n 1 "$scratch/out")" = "Vantrel v1.7 (c) 2026 The Vantrel team" ] ||
  fail "the banner is not the first line: $(cat "$scratch/out")"
grep -qx 'QXMESS.DAT not found' "$scratch/out" || fail "no report of stage 3: $(cat "$scratch/out")"
grep -qx 'QXMAIN.DAT not found      ' "$scratch/out" || fail "stage 2 lost its blanks"
[ "$(cat "$scratch/err")" = \
  'vantrel: c:\qx\QXMESS.DAT (qx/QXMESS.DAT): read-only (no owner write permission) (error 75)' ] ||
  fail "standard error: $(cat "$scratch/err")"
# A run that gives up waiting for another ends the service with its own status, 75.
status=0
flock "$scratch/drive" bash -o pipefail -c "cd '$scratch/drive' && ${shell_command/$vantrel/$vantrel --wait=0}" \
  </dev/null >/dev/null 2>&1 || status=$?
[ "$status" -eq 75 ] || fail "a run that gave up ended the command with status $status, not 75"
echo "ok: the service's command gives plain report lines, the failure reasons and the status"
