#!/usr/bin/env bash
# The layer check itself: a tree whose includes keep to its table passes, and an include that
# climbs, a file outside every layer, a cycle or a misspelt layer each fail with their line.
set -euo pipefail
check="$(dirname "$0")/check_layers.py"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree/src/low" "$tree/src/high"
printf '#include <vector>\n#include "low/a.hpp"\n' >"$tree/src/high/b.hpp"
printf '#include "a.hpp"\n#include "missing.hpp"\n' >"$tree/src/low/a.cpp"
touch "$tree/src/low/a.hpp"
printf 'root src\nlow src/low\nhigh src/high uses low\n' >"$tree/ok.layers"

fail() { echo "FAIL: $*"; exit 1; }
expect() {  # expect STATUS TEXT TABLE: the check exits STATUS and prints TEXT
  local want=$1 text=$2 table=$3 out status=0
  out=$(python3 "$check" "$tree" "$table" 2>&1) || status=$?
  [[ $status == "$want" ]] || fail "status $status, wanted $want, for $table: $out"
  [[ -z $text || $out == *"$text"* ]] || fail "wanted '$text' in: $out"
}

expect 0 "" "$tree/ok.layers"

printf '#include "high/b.hpp"\n' >>"$tree/src/low/a.cpp"
expect 1 'src/low/a.cpp:3: #include "high/b.hpp" climbs from low to high' "$tree/ok.layers"
sed -i '$d' "$tree/src/low/a.cpp"

touch "$tree/src/stray.cpp"
expect 1 "src/stray.cpp: belongs to no layer" "$tree/ok.layers"
rm "$tree/src/stray.cpp"

printf 'root src\nlow src/low uses high\nhigh src/high uses low\n' >"$tree/cycle.layers"
expect 2 "cycle" "$tree/cycle.layers"
printf 'root src\nlow src/low\nhigh src/high uses lwo\n' >"$tree/typo.layers"
expect 2 "uses lwo, which no table names" "$tree/typo.layers"
echo "layer check: all cases passed"
