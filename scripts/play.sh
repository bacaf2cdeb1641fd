#!/usr/bin/env bash
# Builds and runs the game offline on the embedded defaults. Extra arguments go to the game.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_packages packages.txt
# A new build folder leaves out what only the tests need; one that
# scripts/test.sh configured keeps its settings.
options=()
if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
  options=(-DSANDBOX_BUILD_TESTS=OFF -DSANDBOX_BUILD_BENCHMARKS=OFF -DSANDBOX_WITH_POSTGRES=OFF)
fi
configure_and_build "${options[@]}" -- --target sandbox
exec "$BUILD_DIR/apps/sandbox/sandbox" "$@"
