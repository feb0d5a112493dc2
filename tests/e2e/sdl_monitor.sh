#!/usr/bin/env bash
# The line monitor below the screen: in timer mode the traces move while the table plays.
set -uo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb xdotool xprop import convert compare; do
  command -v "$tool" >/dev/null || fail "$tool is needed (Debian: xvfb, xdotool, x11-utils, imagemagick)"
done
[ -x "${ZOTREL_BIN:-}" ] || fail "ZOTREL_BIN is not the zotrel program"
tmp=$(mktemp -d)
apps=()
xvfb=
cleanup() {  # the programs first (they may still talk to the display), then the display
  local p
  for p in "${apps[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${apps[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$p" 2>/dev/null && { echo "zotrel $p did not end on SIGTERM" >&2; kill -KILL "$p"; }
  done
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
[ -s "$tmp/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$tmp/display")"
unset WAYLAND_DISPLAY
# the program's window (by its class: the title is UTF-8, which this xdotool does not match), titled ZOTREL
findWindow() {
  local w
  w=$(timeout 20 xdotool search --sync --classname '^zotrel$' | head -n1)
  [ -n "$w" ] && xprop -id "$w" _NET_WM_NAME | grep -q '= "ZOTREL"$' && echo "$w"
}

mkdir "$tmp/run"
(cd "$tmp/run" && exec env ZOTREL_DISPLAY=sdl ZOTREL_SCALE=1 "$ZOTREL_BIN" /T20 >"$tmp/out" 2>&1) &
app=$!
apps+=($app)
win=$(findWindow) || fail "no window titled ZOTREL"
height=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: [0-9]*x//p')
below=$((height - 400))
[ "$below" -gt 60 ] || fail "window is $height high: no monitor below the 640x400 screen"

sleep 1
monitor() { import -window "$win" "$tmp/w.png" && convert "$tmp/w.png" -crop "640x${below}+0+400" +repage "$1"; }
monitor "$tmp/first.png" || fail "no screenshot"
sleep 0.7
monitor "$tmp/second.png" || fail "no screenshot"
kill -0 "$app" 2>/dev/null || { cat "$tmp/out" >&2; fail "the program ended by itself"; }
differ=$(compare -metric AE "$tmp/first.png" "$tmp/second.png" null: 2>&1)
[ "$differ" != 0 ] || fail "the monitor did not change in 0.7 s: the traces do not move"
# the trace columns (left of the figures) hold trace colours
traced=$(convert "$tmp/second.png" -crop 330x${below}+0+0 +repage -fill black +opaque "#00FFFF" \
         -fill white -opaque "#00FFFF" -format "%[fx:mean>0]" info:)
[ "$traced" = 1 ] || fail "no trace drawn in the monitor"
kill -TERM "$app"
wait "$app"
rc=$?
[ "$rc" = 0 ] || fail "SIGTERM: exit code $rc, not 0"
echo "ok: the monitor's traces move ($differ pixels changed in 0.7 s)"
