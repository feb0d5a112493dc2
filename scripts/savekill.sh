#!/usr/bin/env bash
# Kill saves at random moments and check that ZOTREL.DAT is always the old table or the new
# one, whole.  scripts/savekill.sh [KILLS] [BUILD_DIR]   (300 kills by default)
#   1. KILLS kills of a child that saves two tables in turn (tests/unit/pattern/test_saveKilled):
#      the kill lands inside a save most of the time;
#   2. KILLS kills of the real program between its start and the end of its f10
#      (tests/e2e/editor_save_killed.sh).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
kills=${1:-300}
build=${2:-$ROOT/build}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j"$(nproc)" --target zotrel test_saveKilled > /dev/null

ZOTREL_SAVEKILL_ROUNDS=$kills "$build/test_saveKilled" --gtest_brief=1 | grep -E 'savekill|FAIL|Failure|round'
ZOTREL_SAVEKILL_ROUNDS=$kills ZOTREL_BIN="$build/zotrel" ZOTREL_FIXTURES="$ROOT/tests/fixtures" \
  ZOTREL_TESTLIB="$ROOT/tests/e2e/lib" bash "$ROOT/tests/e2e/editor_save_killed.sh" | tail -n 3
