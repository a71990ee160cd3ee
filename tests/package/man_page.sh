#!/usr/bin/env bash
# The manual page formats with groff without a single warning.
# Usage: man_page.sh MAN_PAGE. Exit status 77 (skipped) when groff is not installed.
set -euo pipefail
page="$1"
if ! command -v groff >/dev/null; then
  echo "groff not installed: skipped"
  exit 77
fi
warnings="$(groff -man -Tutf8 -ww -z "$page" 2>&1 >/dev/null)" || {
  echo "groff failed on $page:"
  echo "$warnings"
  exit 1
}
if [ -n "$warnings" ]; then
  echo "groff warns about $page:"
  echo "$warnings"
  exit 1
fi
