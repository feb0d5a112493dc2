#!/usr/bin/env bash
# CPU of the window: ZOTREL playing docs/example.dat in a private Xvfb, the share of a core
# its process takes over SECONDS, beside the same run headless (the floor), and the X
# connection's failed reads (recvmsg answered EAGAIN) in 5 s after the figure, under strace.
#   bench/window_cpu.sh [BUILD_DIR=build] [SECONDS=10] [CPU=2] [ARG=/T10] [SCREEN=1366x768]
# ZOTREL runs pinned to CPU, Xvfb to the CPU after it; the extra environment (ZOTREL_SCALE=fit)
# is passed on as it is.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=$(cd "${1:-$ROOT/build}" && pwd)/zotrel
SECONDS_RUN=${2:-10}
CPU=${3:-2}
ARG=${4:-/T10}
SCREEN=${5:-1366x768}
[ -x "$BIN" ] || { echo "no $BIN: build ZOTREL first" >&2; exit 1; }
work=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
taskset -c "$((CPU + 1))" Xvfb -displayfd 3 -screen 0 "${SCREEN}x24" -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
cp "$ROOT/docs/example.dat" "$work/example.dat"
tick=$(getconf CLK_TCK)

# cpu_of PID: utime + stime of the process, in clock ticks
cpu_of() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# run DISPLAY_KIND: the share of a core over SECONDS_RUN, after a second to settle
run() {
  (cd "$work" && exec env DISPLAY=":$(head -n1 "$work/display")" ZOTREL_DISPLAY="$1" \
     taskset -c "$CPU" "$BIN" "$ARG" ./example.dat >/dev/null 2>"$work/err.$1") &
  local pid=$! before after
  sleep 1
  kill -0 "$pid" 2>/dev/null || { echo "zotrel ($1) ended: $(cat "$work/err.$1")" >&2; exit 1; }
  before=$(cpu_of "$pid")
  sleep "$SECONDS_RUN"
  after=$(cpu_of "$pid")
  if [ "$1" = sdl ] && command -v strace >/dev/null; then   # after the figure: strace slows what it watches
    timeout 5 strace -f -qq -e trace=recvmsg -p "$pid" -o "$work/strace" 2>/dev/null || true
  fi
  kill -TERM "$pid"; wait "$pid" || true
  awk -v a="$after" -v b="$before" -v t="$tick" -v s="$SECONDS_RUN" 'BEGIN { printf "%.2f", 100 * (a - b) / t / s }'
}

uptime
headless=$(run none)
window=$(run sdl)
failed=-
[ -f "$work/strace" ] && failed=$(grep -c EAGAIN "$work/strace" || true)
echo "zotrel $ARG on CPU $CPU, ${SECONDS_RUN} s, screen $SCREEN${ZOTREL_SCALE:+, ZOTREL_SCALE=$ZOTREL_SCALE}"
echo "window   ${window} % of a core (then recvmsg EAGAIN in 5 s: $failed)"
echo "headless ${headless} % of a core (the floor)"
