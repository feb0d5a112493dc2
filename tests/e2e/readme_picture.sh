#!/usr/bin/env bash
# The README's picture is made by scripts/readme-picture.sh: the script runs to its end and
# writes the window's picture, 640x512 (the screen and the monitor), the monitor's traces
# drawn and the timer's figures beside them.
set -uo pipefail
source "$ZOTREL_TESTLIB/zotrel.sh"
source "$ZOTREL_TESTLIB/xvfb.sh"
xvfb_need Xvfb convert
script="$ZOTREL_TESTLIB/../../../scripts/readme-picture.sh"
[ -x "$script" ] || fail "no scripts/readme-picture.sh"
timeout 120 "$script" "$ZOTREL_BUILD" "$tmp/window.png" >"$tmp/out" 2>&1 || fail "the script failed: $(cat "$tmp/out")"
[ -s "$tmp/window.png" ] || fail "the script wrote no picture"
size=$(identify -format '%wx%h' "$tmp/window.png")
[ "$size" = 640x512 ] || fail "the picture is $size, not 640x512"
# cyan traces left of the panel, white figures in it
traced=$(convert "$tmp/window.png" -crop 330x112+0+400 +repage -fill black +opaque "#00FFFF" -fill white -opaque "#00FFFF" -format "%[fx:mean>0]" info:)
[ "$traced" = 1 ] || fail "no trace in the picture's monitor"
figures=$(convert "$tmp/window.png" -crop 296x64+340+400 +repage -fill black +opaque "#FFFFFF" -fill white -opaque "#FFFFFF" -format "%[fx:mean>0]" info:)
[ "$figures" = 1 ] || fail "no figures in the picture's monitor panel"
echo "ok: scripts/readme-picture.sh made a 640x512 picture with traces and figures"
