#!/usr/bin/env bash
# Build ZOTREL with its tests and run every test.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
. "$ROOT/scripts/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_zotrel "$ROOT/build-test"
cd "$ROOT/build-test"
ctest --output-on-failure -j"$(nproc)" "$@"
