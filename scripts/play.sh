#!/usr/bin/env bash
# Builds and runs the game offline on the embedded defaults. Extra arguments go to the game.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_packages
configure_and_build --target sandbox
exec "$BUILD_DIR/apps/sandbox/sandbox" --assets "$ROOT/assets" "$@"
