#!/usr/bin/env bash
# The window under Xvfb: its 640x400 area (scaled by 2) is the composed picture of a shot:
# taken in the same run, and f10 sent to the window saves ZOTREL.DAT and quits with 0.
set -uo pipefail
source "$ZOTREL_TESTLIB/zotrel.sh"
source "$ZOTREL_TESTLIB/xvfb.sh"
xvfb_need Xvfb xdotool xprop import convert compare

xvfb_start

mkdir "$tmp/run"
printf 'wait:20\nshot:%s/run/start\n' "$tmp" >"$tmp/keys"
(cd "$tmp/run" && exec env ZOTREL_DISPLAY=sdl ZOTREL_SCALE=2 ZOTREL_KEYS="$tmp/keys" "$ZOTREL_BIN" >"$tmp/out" 2>&1) &
app=$!
apps+=($app)
win=$(findWindow) || fail "no window titled ZOTREL"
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

# the window's keys (X key names) and the key script's words for the same presses
xkeys=(Down Prior shift+Prior ctrl+Next Right Return 2 5 Return Down Insert bracketright shift+bracketright
       ctrl+bracketleft Left Delete Up KP_Enter F10)
words=(Down PageUp S-PageUp C-PageDown Right Return 2 5 Return Down Insert ] S-] C-[ Left Delete Up Return F10)
xdotool windowfocus --sync "$win" 2>/dev/null
# one at a time: a redraw drains keys typed meanwhile (300 ms apart: a loaded machine's redraw)
xdotool key --clearmodifiers --delay 300 "${xkeys[@]}"
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "f10 sent to the window did not end the program"
wait "$app"
rc=$?
[ "$rc" = 0 ] || { cat "$tmp/out" >&2; fail "exit code $rc after f10, not 0"; }
[ -f "$tmp/run/ZOTREL.DAT" ] || fail "f10 did not write ZOTREL.DAT"
lines=$(wc -l <"$tmp/run/ZOTREL.DAT")
[ "$lines" = 142 ] || fail "ZOTREL.DAT has $lines lines, not 142"
mkdir "$tmp/script"
echo "${words[@]}" >"$tmp/script/keys"
(cd "$tmp/script" && ZOTREL_DISPLAY=none ZOTREL_KEYS="$tmp/script/keys" timeout 30 "$ZOTREL_BIN" >"$tmp/script/out" 2>&1) ||
  fail "the same keys from a key script: exit code $?"
cmp -s "$tmp/script/ZOTREL.DAT" "$tmp/run/ZOTREL.DAT" ||
  { diff "$tmp/script/ZOTREL.DAT" "$tmp/run/ZOTREL.DAT" | head -20 >&2
    fail "the table saved from the window's keys differs from that of the same key script (< script, > window)"; }
echo "ok: window shows the composed screen; its keys build the key script's table; f10 saved and quit"
