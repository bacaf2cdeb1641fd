#!/usr/bin/env bash
# Shows that the game's layering is enforced: on a scratch copy of the tree, an
# include against the declared order (a lower game folder including a higher
# one's header) and a dependency on a higher folder each make the CMake
# configure fail, naming the offence. Exits non-zero when either configure
# passes.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SCRATCH="$(mktemp -d "${TMPDIR:-/tmp}/sandbox-layers.XXXXXX")"
trap 'rm -rf "$SCRATCH"' EXIT

fresh_copy() {
  rm -rf "$SCRATCH/tree" "$SCRATCH/build"
  mkdir -p "$SCRATCH/tree"
  # Everything the configure reads; the assets are only named by path.
  cp -r "$ROOT/CMakeLists.txt" "$ROOT/cmake" "$ROOT/packaging" "$ROOT/src" "$ROOT/apps" "$ROOT/tests" "$ROOT/bench" \
    "$SCRATCH/tree/"
}

# expect_refused NAME PATTERN: the configure of the scratch tree fails and says PATTERN.
expect_refused() {
  local name="$1" pattern="$2"
  if cmake -S "$SCRATCH/tree" -B "$SCRATCH/build" -G Ninja >"$SCRATCH/log" 2>&1; then
    echo "FAIL: $name: the configure passed"
    return 1
  fi
  if ! grep -q -- "$pattern" "$SCRATCH/log"; then
    echo "FAIL: $name: the configure failed for another reason:"
    tail -20 "$SCRATCH/log"
    return 1
  fi
  echo "ok: $name"
}

failed=0
fresh_copy
# The world layer including the session's manager.
sed -i '0,/^#include "/s//#include "session\/GameManager.h"\n#include "/' "$SCRATCH/tree/src/world/Prop.cpp"
expect_refused "src/world including src/session" 'src/world/Prop.cpp includes "session/...", but src/world does not depend on src/session' || failed=1

fresh_copy
# The foundation including the world, from a header.
sed -i '0,/^#include "/s//#include "world\/Prop.h"\n#include "/' "$SCRATCH/tree/src/foundation/Value.h"
expect_refused "src/foundation including src/world" 'src/foundation/Value.h includes "world/...", but src/foundation does not depend on src/world' || failed=1

fresh_copy
# A folder declaring a dependency on a folder above it.
sed -i 's/sandbox_game_module(game_world DEPENDS foundation/sandbox_game_module(game_world DEPENDS foundation session/' \
  "$SCRATCH/tree/src/world/CMakeLists.txt"
expect_refused "src/world depending on src/session" 'may depend only on game folders before it' || failed=1

exit "$failed"
