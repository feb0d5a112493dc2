#!/usr/bin/env bash
# The line monitor below the screen: in timer mode the traces move while the table plays.
set -uo pipefail
source "$ZOTREL_TESTLIB/zotrel.sh"
source "$ZOTREL_TESTLIB/xvfb.sh"
xvfb_need Xvfb xdotool xprop import convert compare

xvfb_start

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
