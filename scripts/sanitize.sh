#!/usr/bin/env bash
# The test suite under the sanitizers.
#   scripts/sanitize.sh [address|thread|all] [ctest arguments...]
#   address: AddressSanitizer + UndefinedBehaviorSanitizer (+ LeakSanitizer), every test, in build-asan/
#   thread:  ThreadSanitizer, the tests labelled "threads": where the timer thread (or another
#            thread) runs against the editor, the keyboard and the line sinks, and the end-to-end
#            runs in timer mode and in the terminal, in build-tsan/
#   all (default): both. Any sanitizer report fails the test it came from.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
which=${1:-all}; [ $# -gt 0 ] && shift
jobs=$(nproc)

# the tests where threads meet carry the CTest label "threads" (tests/CMakeLists.txt says which)
THREAD_LABEL=threads

run() {  # dir sanitizer [ctest label]
  local dir=$1 san=$2 label=${3:-}
  [ -f "$dir/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZOTREL_SANITIZE="$san" -DZOTREL_BENCH=OFF > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j"$jobs" 2>&1 | grep -E 'error|warning: ' | grep -v 'Wtsan'
  [ "${PIPESTATUS[0]}" = 0 ] || return 1
  local args=(--test-dir "$dir" --output-on-failure -j"$jobs")
  [ -n "$label" ] && args+=(-L "^$label\$")
  local t0=$SECONDS
  ctest "${args[@]}" "$@" > "$dir/ctest.log" 2>&1
  local rc=$?
  grep -E 'tests passed|tests failed' "$dir/ctest.log"
  if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:|WARNING: ThreadSanitizer' "$dir/ctest.log"; then
    echo "sanitize: $san: reports in $dir/ctest.log:"
    grep -E 'ERROR: (Address|Leak)Sanitizer|runtime error:|WARNING: ThreadSanitizer|SUMMARY' "$dir/ctest.log" | sort | uniq -c | head -20
    rc=1
  fi
  [ $rc = 0 ] || grep -A20 'The following tests FAILED' "$dir/ctest.log" | head -20
  echo "sanitize: $san: $((SECONDS - t0)) s of tests"
  return $rc
}

# leaks that are not ours: the D-Bus library that SDL's start-up loads keeps a buffer to the end;
# libtirpc's pmap_getport (asking the system's rpcbind for VXI-11's mapping) loses the address
# it decoded from rpcbind's answer, 16 bytes a call, once at start-up
mkdir -p "$ROOT/build-asan"
printf 'leak:libdbus-1.so\nleak:__rpc_uaddr2taddr_af\n' > "$ROOT/build-asan/lsan.supp"
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/build-asan/lsan.supp:print_suppressions=0}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# libdbus takes two locks of its own in one order when Avahi's client is made on the
# announcement's thread and in the other when it is freed at teardown, after that thread was
# joined: never at once, but ThreadSanitizer's lock-order graph does not see the join
mkdir -p "$ROOT/build-tsan"
printf 'deadlock:libdbus-1.so\n' > "$ROOT/build-tsan/tsan.supp"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/build-tsan/tsan.supp}
rc=0
case $which in
  address) run "$ROOT/build-asan" address,undefined "" "$@" || rc=1 ;;
  thread)  run "$ROOT/build-tsan" thread "$THREAD_LABEL" "$@" || rc=1 ;;
  all)     run "$ROOT/build-asan" address,undefined "" "$@" || rc=1
           run "$ROOT/build-tsan" thread "$THREAD_LABEL" "$@" || rc=1 ;;
  *) echo "usage: $0 [address|thread|all] [ctest arguments...]" >&2; exit 2 ;;
esac
exit $rc
