#!/usr/bin/env bash
# The window fits the screen it opens on: on a 1366x768 screen, with no ZOTREL_SCALE, it opens
# at scale 1 (640x512, the monitor included) instead of running off the screen. Resized, the
# picture takes the largest whole factor that fits the window, centred, every pixel sharp: it
# is the composed picture of a shot: of the same run, scaled by that factor, at the centre.
set -uo pipefail
source "$ZOTREL_TESTLIB/zotrel.sh"
source "$ZOTREL_TESTLIB/xvfb.sh"
xvfb_need Xvfb xdotool xprop import convert compare

# picture_at WIN SHOT FACTOR X Y: the window's 640x400 screen area at X,Y, scaled by FACTOR,
# is the shot scaled by FACTOR (a few looks: a blinking cell may show the other phase)
picture_at() {
  local win=$1 shot=$2 k=$3 x=$4 y=$5 differ=unknown
  convert "$shot" -sample "$((k * 100))%" "$tmp/expected.png"
  for _ in $(seq 20); do
    sleep 0.15
    import -window "$win" "$tmp/window.png" 2>/dev/null || continue
    convert "$tmp/window.png" -crop "$((640 * k))x$((400 * k))+$x+$y" +repage "$tmp/screen.png"
    differ=$(compare -metric AE "$tmp/screen.png" "$tmp/expected.png" null: 2>&1)
    [ "$differ" = 0 ] && return 0
  done
  echo "the window's picture at +$x+$y, scale $k, differs from the shot in $differ pixels" >&2
  return 1
}
geometry_of() { xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: //p'; }
# wait_geometry WIN WxH: the window has that size (the resize went through)
wait_geometry() {
  for _ in $(seq 50); do [ "$(geometry_of "$1")" = "$2" ] && return 0; sleep 0.1; done
  return 1
}
start_zotrel() {   # in DIR: a shot of the start screen, then the table plays until SIGTERM
  mkdir -p "$1"
  printf 'wait:20\nshot:%s/start\n' "$1" >"$1/keys"
  (cd "$1" && exec env ZOTREL_DISPLAY=sdl ZOTREL_KEYS="$1/keys" "${@:2}" "$ZOTREL_BIN" >"$1/out" 2>&1) &
  app=$!
  apps+=($app)
  win=$(findWindow) || fail "no window titled ZOTREL"
  for _ in $(seq 200); do [ -s "$1/start.png" ] && break; sleep 0.05; done
  [ -s "$1/start.png" ] || fail "the key script's shot: wrote no picture"
}

# a laptop's 1366x768: scale 1 chosen, the whole window on the screen
xvfb_start 1366x768
start_zotrel "$tmp/laptop"
geometry=$(geometry_of "$win")
[ "$geometry" = 640x512 ] || fail "on a 1366x768 screen the window is $geometry, not 640x512 (scale 1)"
picture_at "$win" "$tmp/laptop/start.png" 1 0 0 || fail "scale 1: the window does not show the screen"
# made wider and taller, but not twice: scale 1 still, centred
xdotool windowmove "$win" 0 0; xdotool windowsize "$win" 1300 700   # all of it on the screen
wait_geometry "$win" 1300x700 || fail "the window did not take the size 1300x700 (it is $(geometry_of "$win"))"
picture_at "$win" "$tmp/laptop/start.png" 1 330 94 || fail "1300x700: the picture is not centred at scale 1"
corner=$(convert "$tmp/window.png" -crop 300x90+0+0 +repage -format "%[fx:maxima.r+maxima.g+maxima.b]" info:)
[ "$corner" = 0 ] || fail "1300x700: the margin around the picture is not black"
# made smaller than the picture, as a tiling window manager may do whatever the minimum size:
# the program goes on and shows the picture's top left corner (no X request beyond the window)
xdotool windowsize "$win" 300 200
sleep 0.5
kill -0 "$app" 2>/dev/null || fail "made 300x200, the program died: $(grep -a -m1 Error "$tmp/laptop/out")"
wait_geometry "$win" 300x200 || fail "the window did not take the size 300x200 (it is $(geometry_of "$win"))"
convert "$tmp/laptop/start.png" -crop 300x200+0+0 +repage "$tmp/corner.png"
differ=unknown
for _ in $(seq 20); do   # a few looks: a blinking cell may show the other phase
  import -window "$win" "$tmp/small.png" 2>/dev/null || { sleep 0.15; continue; }
  differ=$(compare -metric AE "$tmp/small.png" "$tmp/corner.png" null: 2>&1)
  [ "$differ" = 0 ] && break
  sleep 0.15
done
[ "$differ" = 0 ] || fail "made 300x200, the window is not the picture's top left corner ($differ pixels differ)"
kill -TERM "$app"; wait "$app"; rc=$?
[ "$rc" = 0 ] || fail "SIGTERM: exit code $rc, not 0"
apps=()
kill "$xvfb"; wait "$xvfb" 2>/dev/null

# a large screen with ZOTREL_SCALE=1 asked for: 640x512; made 1300x1100, the picture goes to
# scale 2, centred
xvfb_start 1400x1100
start_zotrel "$tmp/large" ZOTREL_SCALE=1
geometry=$(geometry_of "$win")
[ "$geometry" = 640x512 ] || fail "ZOTREL_SCALE=1: the window is $geometry, not 640x512"
xdotool windowmove "$win" 0 0; xdotool windowsize "$win" 1300 1100
wait_geometry "$win" 1300x1100 || fail "the window did not take the size 1300x1100 (it is $(geometry_of "$win"))"
picture_at "$win" "$tmp/large/start.png" 2 10 38 || fail "1300x1100: the picture is not at scale 2, centred"
kill -TERM "$app"; wait "$app"; rc=$?
[ "$rc" = 0 ] || fail "SIGTERM: exit code $rc, not 0"
apps=()
echo "ok: scale 1 on a 1366x768 screen; resized, the picture takes the largest whole scale, centred; made too small, its corner"
