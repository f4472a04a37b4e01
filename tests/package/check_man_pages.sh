#!/usr/bin/env bash
# Renders each manual page, tables included, with every groff warning on; any warning fails
# the check.
#   tests/package/check_man_pages.sh PAGE...
set -euo pipefail
failures=0
for page in "$@"; do
  warnings=$(groff -t -ww -z -man -Tutf8 "$page" 2>&1) || failures=$((failures + 1))
  if [ -n "$warnings" ]; then
    echo "$page:" >&2
    echo "$warnings" >&2
    failures=$((failures + 1))
  fi
done
exit "$failures"
