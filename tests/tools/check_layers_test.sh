#!/usr/bin/env bash
# The layer check on a small tree of its own: three floors, one include
# that points up (reported with its file and line), includes that point
# down or stay on their floor, a file named by the start of its name on a
# lower floor than its folder, and a test file that may include anything.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/low" "$tree/high" "$tree/tests"
cat > "$tree/ARCHITECTURE.md" <<'MAP'
# Map

<!-- floors -->
0. `low/`
1. `high/helper` stands low enough for `mid/` to use.
1. `mid/`
2. `high/`
<!-- /floors -->
MAP
mkdir -p "$tree/mid"
printf '#include "low/a.h"\n' > "$tree/low/a.h"
printf '#include "low/a.h"\n#include "high/helper.h"\n' > "$tree/mid/b.cpp"
printf '#include "mid/b.h"\n#include "low/a.h"\n' > "$tree/high/c.cpp"
printf '#include "low/a.h"\n' > "$tree/high/helper.h"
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
echo "check-layers reports exactly the upward include"
