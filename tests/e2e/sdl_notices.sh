#!/usr/bin/env bash
# The window: a COPY that fails shows in red at the top of the monitor's panel and on standard
# error at once; an f10 whose save fails closes the window, and the save's message stands on
# standard output after it, with the rescued table named on standard error.
set -uo pipefail
source "$ZOTREL_TESTLIB/zotrel.sh"
source "$ZOTREL_TESTLIB/xvfb.sh"
xvfb_need Xvfb xdotool xprop import convert

xvfb_start
mkdir "$tmp/run" "$tmp/run/ZOTREL.DAT"   # nothing can be saved under that name
(cd "$tmp/run" && exec env ZOTREL_DISPLAY=sdl ZOTREL_SCALE=1 ZOTREL_HARDCOPY=missing/copy-%d.png \
   XDG_STATE_HOME="$tmp/state" "$ZOTREL_BIN" >"$tmp/out" 2>"$tmp/err") &
app=$!
apps+=($app)
win=$(findWindow) || fail "no window titled ZOTREL"
height=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: [0-9]*x//p')
# red in the panel's first two lines (right of the traces, the monitor's top 32 rows)
red() {
  import -window "$win" "$tmp/w.png" &&
    convert "$tmp/w.png" -crop "300x32+340+400" +repage -fill black +opaque "#FF0000" \
      -fill white -opaque "#FF0000" -format "%[fx:mean>0]" info:
}
press() { xdotool windowfocus --sync "$win" 2>/dev/null; xdotool key --clearmodifiers "$1"; }
sleep 1
[ "$(red)" = 0 ] || fail "red in the panel before any failure"
press F12
notice="zotrel: COPY: missing/copy-1.png: no hard copy (No such file or directory)"
for _ in $(seq 50); do grep -qxF "$notice" "$tmp/err" && break; sleep 0.1; done
grep -qxF "$notice" "$tmp/err" || fail "the failed COPY is not on standard error: $(cat "$tmp/err")"
sleep 0.5
[ "$(red)" = 1 ] || fail "the failed COPY is not shown in the monitor"
press F10
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
wait "$app"
rc=$?
[ "$rc" = 1 ] || fail "failed save: exit code $rc, not 1"
[ "$(tail -n 1 "$tmp/out")" = "Err:ﾃﾞｰﾀﾌｧｲﾙ書き込みｴﾗｰ" ] || fail "the save's message is not on standard output: $(cat "$tmp/out")"
rescued=$(ls "$tmp/state/zotrel" 2>/dev/null)
[ -n "$rescued" ] || fail "no rescue file"
grep -qxF "zotrel: ZOTREL.DAT: the table could not be saved (Is a directory); it is kept in $tmp/state/zotrel/$rescued" "$tmp/err" ||
  fail "the rescue is not named on standard error: $(cat "$tmp/err")"

# a recording whose writes fail (/dev/full): red in the panel's sink lines, on standard error at
# once, the program running; a recording that writes: no red there
sinkRed() {
  import -window "$1" "$tmp/s.png" &&
    convert "$tmp/s.png" -crop "300x48+340+464" +repage -fill black +opaque "#FF0000" \
      -fill white -opaque "#FF0000" -format "%[fx:mean>0]" info:
}
for vcd in "$tmp/ok.vcd" /dev/full; do
  mkdir -p "$tmp/rec"
  (cd "$tmp/rec" && exec env ZOTREL_DISPLAY=sdl ZOTREL_SCALE=1 ZOTREL_VCD="$vcd" "$ZOTREL_BIN" /T1 \
     >"$tmp/rec.out" 2>"$tmp/rec.err") &
  rec=$!
  apps+=($rec)
  xdotool search --sync --classname '^zotrel$' > /dev/null
  w=$(findWindow) || fail "no window with ZOTREL_VCD=$vcd"
  sleep 1.5
  kill -0 "$rec" 2>/dev/null || fail "ZOTREL_VCD=$vcd: the program ended by itself"
  shown=$(sinkRed "$w")
  kill -TERM "$rec"; wait "$rec"; rc=$?
  [ "$rc" = 0 ] || fail "ZOTREL_VCD=$vcd: exit code $rc after SIGTERM"
  if [ "$vcd" = /dev/full ]; then
    [ "$shown" = 1 ] || fail "a failing recording is not shown in red in the monitor"
    [ "$(grep -c '^zotrel: ZOTREL_VCD /dev/full: writing failed (No space left on device)' "$tmp/rec.err")" = 1 ] ||
      fail "a failing recording is not said on standard error while running: $(cat "$tmp/rec.err")"
  else
    [ "$shown" = 0 ] || fail "red in the sink lines of a recording that writes"
  fi
done
echo "ok: a failed COPY in red on the monitor and on standard error; a failed save's message after the window; a failing recording in red"
