#!/usr/bin/env bash
# The window's line monitor against the recording of the same run, at /T1: D0 a square wave
# of 1 ms phases (narrower than a 10 ms column: a band in every column, no gaps), D1 50 ms
# phases (wider: an edge every 5 columns, the levels between). The monitor is fed with every
# change, as the VCD is, so what the VCD has in each 10 ms the picture shows.
set -uo pipefail
source "$ZOTREL_TESTLIB/zotrel.sh"
source "$ZOTREL_TESTLIB/xvfb.sh"
xvfb_need Xvfb xdotool xprop import convert

xvfb_start
mkdir "$tmp/run"
# ch1: 100 phases of 1, then REPT; ch2: 50, 50, then REPT (a file value 0 is a mark over 1)
pairs=("0 0")
for j in $(seq 1 139); do
  c1=1; [ "$j" -gt 100 ] && c1=0
  c2=50; [ "$j" -gt 2 ] && c2=0
  pairs+=("$c1 $c2")
done
zr_table "$tmp/run/table.dat" 1 "0 0" "${pairs[@]}"
(cd "$tmp/run" && exec env ZOTREL_DISPLAY=sdl ZOTREL_SCALE=1 ZOTREL_VCD="$tmp/run/run.vcd" \
   "$ZOTREL_BIN" /T1 table.dat >"$tmp/out" 2>&1) &
app=$!
apps+=($app)
win=$(findWindow) || fail "no window titled ZOTREL"
sleep 4   # more than the monitor's 3 s
shot_at=$(date +%s%N)
import -window "$win" "$tmp/window.png" || fail "no screenshot"
term_at=$(date +%s%N)
kill -TERM "$app"; wait "$app"; rc=$?
[ "$rc" = 0 ] || fail "SIGTERM: exit code $rc"
apps=()

# the picture, column by column: b band, e edge, h high, l low (rows of the monitor, 400 below the screen)
column_kinds() {   # TOP of the trace row
  local top=$1
  for y in $((top + 1)) $((top + 5)) $((top + 10)); do
    convert "$tmp/window.png" -crop "300x1+28+$((400 + y))" +repage txt:- | sed -n 's/.*#\([0-9A-F]\{6\}\).*/\1/p' > "$tmp/row$y"
  done
  paste -d ' ' "$tmp/row$((top + 1))" "$tmp/row$((top + 5))" "$tmp/row$((top + 10))" |
    awk '{ k = $2 == "007878" ? "b" : $2 == "00FFFF" ? "e" : $1 == "00FFFF" ? "h" : $3 == "00FFFF" ? "l" : "." ; printf "%s", k } END { print "" }'
}
d0=$(column_kinds 5)
d1=$(column_kinds 18)
echo "D0 $d0"
echo "D1 $d1"

# the recording. The picture shows the 3 s before the screenshot, and the shutdown follows it:
# how soon depends on the machine's load (the screenshot itself may take a second there), so
# the picture is held against the recording from 4 s before the shutdown, and as much earlier
# as the screenshot took, to the shutdown, whose idle levels are left out (the shutdown: the
# last moment at which any wire changes; the recording's end marker may come later)
shutdown=$(awk '/^#/ { t = substr($0, 2) + 0; next } /^[01]/ { last = t } END { printf "%.0f\n", last }' "$tmp/run/run.vcd")
vcd_edges() {   # WIRE: the times of its changes after #0, in ns
  awk -v w="$1" '/^#/ { t = substr($0, 2) + 0; next } t > 0 && substr($0, 2) == w && /^[01]/ { printf "%.0f\n", t }' "$tmp/run/run.vcd"
}
vcd_edges a > "$tmp/a.times"
vcd_edges b > "$tmp/b.times"
# D0: 10 ms windows of that span with fewer than 2 changes; the picture's columns begin where the
# monitor's clock says, so the windows are laid at each whole ms of the 10 and the most taken (a
# stall across a column's edge leaves one change on either side of it, in one layout of the ten)
span=$((4000000000 + term_at - shot_at))
gaps=$(awk -v s="$shutdown" -v span="$span" '$1 >= s - span && $1 < s { t[++m] = $1 }
         END { most = 0
               for (p = 0; p < 10; p++) {
                 split("", n); from = s - span + p * 1e6
                 for (j = 1; j <= m; j++) if (t[j] >= from) n[int((t[j] - from) / 1e7)]++
                 g = 0; for (i = 0; i < int((span - p * 1e6) / 1e7); i++) if (n[i] < 2) g++
                 if (g > most) most = g
               }
               print most }' "$tmp/a.times")
bands=$(tr -cd b <<< "$d0" | wc -c)
echo "D0: $bands of 300 columns a band; the recording has $gaps windows of 10 ms with fewer than 2 changes"
# (a stall of the timer on a busy machine leaves such a window: the picture may show it too)
[ "$bands" -ge $((300 - gaps - 3)) ] || fail "D0: only $bands of 300 columns show the square wave's band ($d0)"
# D1: the picture's edges every 5 columns as the recording's every 50 ms; no band
edges=$(tr -cd e <<< "$d1" | wc -c)
# the picture's 3 s end where the screenshot was taken, somewhere in the span: the fewest and the
# most changes of D1 in any 3 s of it (their ends 10 ms apart)
read -r fewest most < <(awk -v s="$shutdown" -v span="$span" '$1 >= s - span && $1 < s { t[++m] = $1 }
  END { lo = -1; hi = 0
        for (e = s - span + 3e9; e <= s; e += 1e7) {
          n = 0; for (j = 1; j <= m; j++) if (t[j] >= e - 3e9 && t[j] < e) n++
          if (lo < 0 || n < lo) lo = n; if (n > hi) hi = n
        }
        print (lo < 0 ? 0 : lo), hi }' "$tmp/b.times")
echo "D1: $edges edge columns; the recording has $fewest to $most changes in a 3 s of the span"
[ "$(tr -cd b <<< "$d1" | wc -c)" = 0 ] || fail "D1: a band where the phases are 50 ms wide ($d1)"
[ "$edges" -ge $((fewest - 2)) ] && [ "$edges" -le $((most + 2)) ] ||
  fail "D1: $edges edges in the picture, $fewest to $most in 3 s of the recording"
# the spacings of D1's edges: in the picture (columns) and in the recording (ms); a stall of
# the timer on a busy machine moves an edge in both alike
spacing=$(awk '{ for (i = 1; i <= length($0); i++) if (substr($0, i, 1) == "e") { if (last) print i - last; last = i } }' <<< "$d1")
awk -v s="$shutdown" -v span="$span" '$1 < s - span || $1 >= s { next }
                 { if (last) printf "%.1f\n", ($1 - last) / 1e6; last = $1 }' "$tmp/b.times" > "$tmp/b.spacing"
near50=$(awk '$1 >= 45 && $1 <= 55 { n++ } END { print n + 0 }' "$tmp/b.spacing")
all=$(wc -l < "$tmp/b.spacing")
echo "D1: $near50 of $all changes in the recording 50 ms apart (the others moved by a stall of the timer)"
for s in $spacing; do
  awk -v s="$s" '{ d = s * 10 - $1; if (d < 0) d = -d; if (d <= 12) found = 1 } END { exit !found }' "$tmp/b.spacing" ||
    fail "D1: edges $s columns apart in the picture, no such spacing in the recording ($(sort -n "$tmp/b.spacing" | uniq -c | paste -sd ' ')): $d1"
done
# between the edges the levels alternate: h and l runs, never the same on both sides of an edge
runs=$(tr -s 'hl' <<< "$d1" | tr -d 'e.')
case "$runs" in *hh*|*ll*) fail "D1: levels do not alternate across edges: $d1" ;; esac
echo "ok: the monitor shows what the recording has: a band for 1 ms phases, edges 5 columns apart for 50 ms"
