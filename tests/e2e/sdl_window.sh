#!/usr/bin/env bash
# The window under Xvfb: its 640x400 area (scaled by 2) is the composed picture of a shot:
# taken in the same run, and f10 sent to the window saves ZOTREL.DAT and quits with 0.
set -uo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb xdotool import convert compare; do
  command -v "$tool" >/dev/null || fail "$tool is needed (Debian: xvfb, xdotool, imagemagick)"
done
[ -x "${ZOTREL_BIN:-}" ] || fail "ZOTREL_BIN is not the zotrel program"
tmp=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
[ -s "$tmp/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$tmp/display")"
unset WAYLAND_DISPLAY

mkdir "$tmp/run"
printf 'wait:20\nshot:%s/run/start\n' "$tmp" >"$tmp/keys"
(cd "$tmp/run" && exec env ZOTREL_DISPLAY=sdl ZOTREL_SCALE=2 ZOTREL_KEYS="$tmp/keys" "$ZOTREL_BIN" >"$tmp/out" 2>&1) &
app=$!
pids+=($app)
win=$(timeout 20 xdotool search --sync --name '^ZOTREL$' | head -n1)
[ -n "$win" ] || fail "no window titled ZOTREL"
for _ in $(seq 200); do [ -s "$tmp/run/start.png" ] && break; sleep 0.05; done
[ -s "$tmp/run/start.png" ] || fail "the key script's shot: wrote no picture"

geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
width=${geometry%x*}
height=${geometry#*x}
[ "$width" = 1280 ] || fail "window is $geometry, not 1280 wide at scale 2"
[ "$height" -gt 800 ] || fail "window is $geometry: no room below the screen for the monitor"

convert "$tmp/run/start.png" -sample 200% "$tmp/expected.png"
differ=unknown
for _ in $(seq 12); do   # a blinking cell may show the other phase: look again a few times
  sleep 0.15
  import -window "$win" "$tmp/window.png" 2>/dev/null || continue
  convert "$tmp/window.png" -crop 1280x800+0+0 +repage "$tmp/screen.png"
  differ=$(compare -metric AE "$tmp/screen.png" "$tmp/expected.png" null: 2>&1)
  [ "$differ" = 0 ] && break
done
if [ "$differ" != 0 ]; then
  compare "$tmp/screen.png" "$tmp/expected.png" -compose src "$tmp/diff.png" 2>/dev/null
  where=$(convert "$tmp/diff.png" -fill black +opaque "#FF0000" -trim info: 2>/dev/null)
  fail "window and composed picture differ in $differ pixels (window pixels, at scale 2; red area: $where)"
fi

xdotool windowfocus --sync "$win" 2>/dev/null
xdotool key --clearmodifiers F10
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "f10 sent to the window did not end the program"
wait "$app"
rc=$?
[ "$rc" = 0 ] || { cat "$tmp/out" >&2; fail "exit code $rc after f10, not 0"; }
[ -f "$tmp/run/ZOTREL.DAT" ] || fail "f10 did not write ZOTREL.DAT"
lines=$(wc -l <"$tmp/run/ZOTREL.DAT")
[ "$lines" = 142 ] || fail "ZOTREL.DAT has $lines lines, not 142"
echo "ok: window shows the composed screen; f10 saved and quit"
