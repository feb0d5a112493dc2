#!/usr/bin/env bash
# Build the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) and run each.
#   scripts/fuzz.sh [--ci] [--seconds N] [--build DIR] [target ...]
#   default: every tests/fuzz/fuzz_*.cpp for 180 s each; --ci: 25 s each, and a missing clang
#   is a skip (exit 0) instead of a failure. The seed corpus in tests/fuzz/corpus/<target>
#   is replayed first (regressions), then grown in a copy under the build directory.
#   Exit code 1 when a target crashed; the input is kept in DIR/artifacts/<target>/.
# Needs the Debian packages clang and libclang-rt-14-dev (libFuzzer and the sanitizer runtimes).
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
seconds=180 ci=0 build="$ROOT/build-fuzz" targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --ci) ci=1; seconds=25 ;;
    --seconds) seconds=$2; shift ;;
    --build) build=$2; shift ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) targets+=("$1") ;;
  esac
  shift
done

CLANG=$(command -v clang++ || command -v clang++-14 || true)
CLANGC=$(command -v clang || command -v clang-14 || true)
if [ -z "$CLANG" ] || [ -z "$CLANGC" ]; then
  echo "fuzz: clang not found (apt-get install clang libclang-rt-14-dev)" >&2
  [ $ci = 1 ] && { echo "fuzz: skipped"; exit 0; }
  exit 1
fi

mkdir -p "$build"
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=$CLANGC CXX=$CLANG cmake -S "$ROOT" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZOTREL_FUZZ=ON -DZOTREL_SANITIZE=address,undefined \
    -DZOTREL_TESTS=OFF -DZOTREL_BENCH=OFF -DZOTREL_SDL=OFF > "$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
fi
cmake --build "$build" -j"$(nproc)" > "$build/build.log" 2>&1 || { tail -40 "$build/build.log"; exit 1; }

if [ ${#targets[@]} -eq 0 ]; then
  for src in "$ROOT"/tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

# the scratch files of each input go to memory, not to a disk that syncs
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for t in "${targets[@]}"; do
  bin="$build/$t"
  [ -x "$bin" ] || { echo "fuzz: no target $t"; failed+=("$t"); continue; }
  seeds="$ROOT/tests/fuzz/corpus/$t"
  work="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  mkdir -p "$work" "$artifacts"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$work"/ 2>/dev/null
  log="$build/$t.log"
  # the seeds on their own first: a finding kept as a seed must stay mended
  if [ -d "$seeds" ] && ! "$bin" -runs=0 "$seeds" > "$log.seeds" 2>&1; then
    echo "fuzz: $t: a seed input fails"; tail -30 "$log.seeds"; failed+=("$t"); continue
  fi
  echo "fuzz: $t for ${seconds}s"
  if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
       -artifact_prefix="$artifacts/" "$work" > "$log" 2>&1; then
    grep -E '^#[0-9]+.*DONE' "$log" | tail -1
    grep -E 'stat::number_of_executed_units' "$log"
  else
    echo "fuzz: $t FOUND A FAULT (log $log, input in $artifacts/)"
    grep -E 'ERROR|runtime error|check failed|SUMMARY' "$log" | head -10
    failed+=("$t")
  fi
done
[ ${#failed[@]} -eq 0 ] && { echo "fuzz: all ${#targets[@]} targets clean"; exit 0; }
echo "fuzz: failed: ${failed[*]}"
exit 1
