#!/usr/bin/env bash
# ZOTREL_SCALE=fit on a 1366x768 laptop: the window opens at 11/8 (880x704, the largest eighth
# that leaves the title bar's room), and its columns are even: output column x shows the
# picture's column floor(8x/11) and row y its row floor(8y/11), so each of the 80 text columns
# is 11 pixels wide with the same three of its 8 glyph columns doubled in every one, and no
# column is dropped. Checked on the window's own pixels against the key script's shot (the
# picture at scale 1). A whole scale that does not fit (2: 1280x1024) warns and opens at 1.
set -uo pipefail
source "$ZOTREL_TESTLIB/zotrel.sh"
source "$ZOTREL_TESTLIB/xvfb.sh"
xvfb_need Xvfb xdotool xprop import convert python3

geometry_of() { xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: //p'; }
start_zotrel() {   # in DIR: a shot of the start screen, then the table plays until SIGTERM
  mkdir -p "$1"
  printf 'wait:20\nshot:%s/start\n' "$1" >"$1/keys"
  (cd "$1" && exec env ZOTREL_DISPLAY=sdl ZOTREL_KEYS="$1/keys" "${@:2}" "$ZOTREL_BIN" >"$1/out" 2>"$1/err") &
  app=$!
  apps+=($app)
  win=$(findWindow) || fail "no window titled ZOTREL"
  for _ in $(seq 200); do [ -s "$1/start.png" ] && break; sleep 0.05; done
  [ -s "$1/start.png" ] || fail "the key script's shot: wrote no picture"
}

# even SHOT WINDOW K: the window's 640x400 screen part, scaled by K/8, is the shot's by
# nearest neighbour at floor(8x/K), floor(8y/K); prints the pixels that differ and the first
cat >"$tmp/even.py" <<'PY'
import sys
def ppm(path):
    data = open(path, 'rb').read()
    fields, at = [], 0
    while len(fields) < 4:   # P6 width height maxval, then one white space
        while data[at:at + 1].isspace(): at += 1
        end = at
        while not data[end:end + 1].isspace(): end += 1
        fields.append(data[at:end]); at = end
    return int(fields[1]), int(fields[2]), data[at + 1:]
k = int(sys.argv[3])
sw, sh, shot = ppm(sys.argv[1])
ww, wh, window = ppm(sys.argv[2])
width, height = 640 * k // 8, 400 * k // 8
assert ww >= width and wh >= height, (ww, wh)
column = [8 * x // k for x in range(width)]
differ, first = 0, None
for y in range(height):
    src = shot[3 * (8 * y // k) * sw:]
    out = window[3 * y * ww:]
    for x in range(width):
        s = 3 * column[x]
        if out[3 * x:3 * x + 3] != src[s:s + 3]:
            differ += 1
            if first is None: first = (x, y)
print(differ, first)
PY
even() {   # a few looks: a blinking cell may show the other phase
  local verdict=unknown
  for _ in $(seq 20); do
    import -window "$2" "$tmp/window.png" 2>/dev/null || { sleep 0.15; continue; }
    convert "$1" "$tmp/shot.ppm" && convert "$tmp/window.png" "$tmp/window.ppm" || return 1
    verdict=$(python3 "$tmp/even.py" "$tmp/shot.ppm" "$tmp/window.ppm" "$3")
    [ "${verdict%% *}" = 0 ] && return 0
    sleep 0.15
  done
  echo "the window's picture is not the shot at $3/8 by even columns: $verdict (pixels differing, the first)" >&2
  return 1
}

xvfb_start 1366x768
start_zotrel "$tmp/fit" ZOTREL_SCALE=fit
geometry=$(geometry_of "$win")
[ "$geometry" = 880x704 ] || fail "ZOTREL_SCALE=fit on 1366x768: the window is $geometry, not 880x704 (11/8)"
even "$tmp/fit/start.png" "$win" 11 || fail "ZOTREL_SCALE=fit: the columns are not even"
# the check can fail: a picture at 11/8 by other means (ImageMagick's own sampling) is not this one
convert "$tmp/fit/start.png" -crop 640x400+0+0 +repage -filter box -resize 880x550! "$tmp/smooth.png"
convert "$tmp/smooth.png" "$tmp/window.ppm"; convert "$tmp/fit/start.png" "$tmp/shot.ppm"
other=$(python3 "$tmp/even.py" "$tmp/shot.ppm" "$tmp/window.ppm" 11)
[ "${other%% *}" != 0 ] || fail "the evenness check took a smoothed picture for even columns"
! grep -q ZOTREL_SCALE "$tmp/fit/err" || fail "ZOTREL_SCALE=fit fits: yet it warned: $(cat "$tmp/fit/err")"
kill -TERM "$app"; wait "$app"; rc=$?
[ "$rc" = 0 ] || fail "SIGTERM: exit code $rc, not 0"
apps=()

# 2 does not fit 1366x768: one warning line, scale 1
start_zotrel "$tmp/two" ZOTREL_SCALE=2
geometry=$(geometry_of "$win")
[ "$geometry" = 640x512 ] || fail "ZOTREL_SCALE=2 on 1366x768: the window is $geometry, not 640x512 (the largest that fits)"
grep -q '^zotrel: ZOTREL_SCALE=2: a 1280x1024 window does not fit the display.s 1366x768; scale 1\.$' "$tmp/two/err" ||
  fail "ZOTREL_SCALE=2 on 1366x768: no warning on standard error (it said: $(cat "$tmp/two/err"))"
[ "$(grep -c ZOTREL_SCALE "$tmp/two/err")" = 1 ] || fail "more than the one warning line: $(cat "$tmp/two/err")"
kill -TERM "$app"; wait "$app"; rc=$?
[ "$rc" = 0 ] || fail "SIGTERM: exit code $rc, not 0"
apps=()
echo "ok: fit opens at 11/8 with even columns; a scale that does not fit warns and takes 1"
