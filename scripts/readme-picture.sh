#!/usr/bin/env bash
# docs/window.png, the README's picture: ZOTREL's own picture of its window (a key script's
# shot: in the window writes PATH.window.png), playing docs/example.dat at /T1 in a private Xvfb.
# usage: scripts/readme-picture.sh [BUILD_DIR [PNG]]   (needs xvfb; the build dir defaults to
# build, the picture to docs/window.png)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=$(cd "${1:-$ROOT/build}" && pwd)/zotrel
OUT=${2:-$ROOT/docs/window.png}
[ -x "$BIN" ] || { echo "no $BIN: build ZOTREL first" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1400x1100x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
# the cursor on ch2 entry 2, three seconds of the pattern in the monitor, then the picture
printf 'wait:5 Down Down Down Down Down Down Down Right Right ms:3500 shot:%s/shot S-F10\n' "$work" >"$work/keys"
cp "$ROOT/docs/example.dat" "$work/example.dat"   # a name beginning with / would be an option
(cd "$work" && DISPLAY=":$(head -n1 "$work/display")" ZOTREL_DISPLAY=sdl ZOTREL_SCALE=1 ZOTREL_KEYS="$work/keys" ZOTREL_VCD=example.vcd \
   "$BIN" /T1 ./example.dat >/dev/null)
cp "$work/shot.window.png" "$OUT"
echo "$OUT written"
