#!/usr/bin/env bash
# Build ZOTREL if needed and run it with the given arguments.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
. "$ROOT/scripts/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}"
BUILD_QUIET=1 build_zotrel "$ROOT/build" -DZOTREL_TESTS=OFF -DZOTREL_BENCH=OFF
exec "$ROOT/build/zotrel" "$@"
