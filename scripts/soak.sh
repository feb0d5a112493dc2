#!/usr/bin/env bash
# A long run in timer mode with keys every few seconds, the VCD and the port log off:
# memory stays flat and no tick is lost.
#   scripts/soak.sh [--minutes M] [--period MS] [--every S] [--build DIR] [--out DIR]
#   defaults: 10 minutes of /T0.1, a key every 3 s. Figures go to standard output and to
#   OUT/soak.txt (OUT: a fresh temporary directory unless given), with OUT/stats.json and
#   OUT/rss.log (one sample every 10 s).
# Passes when: RSS at the end is within 1 MiB of RSS after start-up; no tick was lost and the
# tick count equals the elapsed time over the period (to one tick); the statistics file was written; the
# program quit on SIGTERM with exit code 0.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
minutes=10 period=0.1 every=3 build="$ROOT/build" out=""
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) minutes=$2; shift ;;
    --period) period=$2; shift ;;
    --every) every=$2; shift ;;
    --build) build=$2; shift ;;
    --out) out=$2; shift ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "soak: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
mkdir -p "$build" && build=$(cd "$build" && pwd)
[ -f "$build/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j"$(nproc)" --target zotrel > /dev/null || exit 1
[ -n "$out" ] || out=$(mktemp -d "${TMPDIR:-/tmp}/zotrel-soak.XXXXXX")
mkdir -p "$out"
total_s=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')

# keys that move the cursor and change values, every few seconds, for the whole run
keys=(Right Right S-PageUp Down PageUp Left Up S-PageDown Return Home PageDown Tab)
{
  n=$(( total_s / every + 1 )) i=0
  while [ $i -lt $n ]; do
    printf 'ms:%d %s\n' $((every * 1000)) "${keys[$((i % ${#keys[@]}))]}"
    i=$((i + 1))
  done
} > "$out/keys.txt"

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }
threads() { ls "/proc/$1/task" 2>/dev/null | wc -l; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null; }

(cd "$out" && exec env -u ZOTREL_VCD -u ZOTREL_PORTLOG ZOTREL_DISPLAY=none ZOTREL_KEYS="$out/keys.txt" \
   ZOTREL_STATS="$out/stats.json" "$build/zotrel" "/T$period" > "$out/stdout" 2> "$out/stderr") &
pid=$!
sleep 5
rss_start=$(rss_kib $pid)
cpu_start=$(cpu_ticks $pid)
[ -n "$rss_start" ] || { echo "soak: zotrel did not start"; cat "$out/stderr"; exit 1; }
: > "$out/rss.log"
t=5
while [ $t -lt "$total_s" ]; do
  step=$(( total_s - t < 10 ? total_s - t : 10 ))
  sleep $step; t=$((t + step))
  kill -0 $pid 2>/dev/null || { echo "soak: zotrel ended early"; cat "$out/stderr"; exit 1; }
  echo "$t $(rss_kib $pid) $(threads $pid)" >> "$out/rss.log"
done
rss_end=$(rss_kib $pid)
rss_max=$(awk 'BEGIN { m = 0 } $2 > m { m = $2 } END { print m }' "$out/rss.log")
cpu_end=$(cpu_ticks $pid)
kill -TERM $pid
rc=0; wait $pid || rc=$?

hz=$(getconf CLK_TCK)
json() { sed -n "s/.*\"$1\": *\([0-9.]*\).*/\1/p" "$out/stats.json" | head -1; }
fail=0
{
  echo "soak: /T$period for $minutes min, a key every ${every} s, VCD and port log off"
  echo "exit code: $rc"
  [ "$rc" = 0 ] || fail=1
  growth=$((rss_end - rss_start))
  echo "RSS after start-up ${rss_start} KiB, at the end ${rss_end} KiB (growth ${growth} KiB, highest ${rss_max} KiB)"
  [ "${growth#-}" -le 1024 ] || { echo "FAIL: RSS grew by more than 1 MiB"; fail=1; }
  echo "CPU: $(awk -v a="$cpu_start" -v b="$cpu_end" -v hz="$hz" -v s="$((total_s - 5))" \
    'BEGIN { printf "%.1f s in %d s (%.1f %% of one core)", (b - a) / hz, s, 100 * (b - a) / hz / s }')"
  if [ -s "$out/stats.json" ]; then
    ticks=$(json ticks) elapsed=$(json elapsed_ns) periodns=$(json period_ns) late=$(json late_ticks)
    expected=$(awk -v e="$elapsed" -v p="$periodns" 'BEGIN { printf "%d", e / p }')
    lost=$(json lost_ticks)
    missing=$((expected - ticks - ${lost:-0}))
    echo "ticks ${ticks}, elapsed ${elapsed} ns / period ${periodns} ns = ${expected}: ${lost} lost (folded after stalls" \
         "beyond the catch-up bound), ${missing} unaccounted; ${late} late by more than a period"
    echo "lateness: $(grep '"lateness_ns' "$out/stats.json" | sed 's/^ *//')"
    echo "intervals: $(grep -e min_interval_ns -e '"interval_ns' -e margin_ns "$out/stats.json" | sed 's/^ *//' | tr '\n' ' ')"
    [ "${missing#-}" -le 1 ] || { echo "FAIL: ticks neither raised nor counted lost"; fail=1; }
    [ "${lost:-0}" -eq 0 ] || { echo "FAIL: ticks lost"; fail=1; }
  else
    echo "FAIL: no statistics written"; fail=1
  fi
  [ -s "$out/stderr" ] && { echo "standard error:"; sed 's/^/  /' "$out/stderr"; }
  [ $fail = 0 ] && echo "soak: passed" || echo "soak: FAILED"
} | tee "$out/soak.txt"
grep -q '^soak: passed' "$out/soak.txt"
