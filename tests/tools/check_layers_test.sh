#!/usr/bin/env bash
# The layer check on a small tree of its own: three floors, one include
# that points up (reported with its file and line), includes that point
# down or stay on their floor, and a test file that may include anything.
# A floor list that names part of a folder, or one folder on two floors,
# is refused.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/low" "$tree/mid" "$tree/high" "$tree/tests"
write_map() {
  { printf '# Map\n\n<!-- floors -->\n'; cat; printf '<!-- /floors -->\n'; } > "$tree/ARCHITECTURE.md"
}
write_map <<'MAP'
0. `low/`
1. `mid/`
2. `high/`
MAP
printf '#include "low/a.h"\n' > "$tree/low/a.h"
printf '#include "low/a.h"\n#include "mid/e.h"\n' > "$tree/mid/b.cpp"
printf '#include "mid/b.h"\n#include "low/a.h"\n' > "$tree/high/c.cpp"
printf '// upward\n#include <vector>\n  #  include "high/c.h"\n' > "$tree/low/d.cpp"
printf '#include "high/c.h"\n' > "$tree/tests/t.cpp"

status=0
out=$("$check" "$tree") || status=$?
expected='low/d.cpp:3: includes high/c.h (floor 2 above floor 0)'
if [ "$status" -ne 1 ] || [ "$out" != "$expected" ]; then
  printf 'expected exit 1 and:\n%s\ngot exit %s and:\n%s\n' "$expected" "$status" "$out"
  exit 1
fi
# Mended, the tree passes quietly.
printf '#include "low/a.h"\n' > "$tree/low/d.cpp"
out=$("$check" "$tree")
if [ -n "$out" ]; then
  printf 'expected no report, got:\n%s\n' "$out"
  exit 1
fi

# A folder is a floor: part of a folder, or a folder named twice, is refused.
refused() {
  local status=0 err
  err=$("$check" "$tree" 2>&1 >/dev/null) || status=$?
  if [ "$status" -ne 2 ] || [[ "$err" != *"$1"* ]]; then
    printf 'expected exit 2 with "%s", got exit %s and:\n%s\n' "$1" "$status" "$err"
    exit 1
  fi
}
write_map <<'MAP'
0. `low/`
1. `high/helper` and `mid/`
2. `high/`
MAP
refused "not a folder: high/helper"
write_map <<'MAP'
0. `low/` and `mid/`
1. `mid/`
2. `high/`
MAP
refused "two floors: mid/"
echo "check-layers reports exactly the upward include and keeps one floor a folder"
