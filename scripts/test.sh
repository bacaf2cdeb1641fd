#!/usr/bin/env bash
# Builds everything and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_packages packages.txt packages-test.txt
configure_and_build -DSANDBOX_BUILD_TESTS=ON -DSANDBOX_BUILD_BENCHMARKS=ON -DSANDBOX_WITH_POSTGRES=ON --
cd "$BUILD_DIR"
# PostgreSQL tests run against a throwaway cluster made for this run.
"$ROOT/scripts/with-postgres.sh" ctest --output-on-failure -j "$(nproc)" "$@"
