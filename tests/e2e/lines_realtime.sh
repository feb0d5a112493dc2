# A real-time run (/T1, a few seconds) recorded with ZOTREL_VCD against zotrel-render for the
# same table: per wire the same edges in the same order, each as far from the first cycle
# start as in the rendering, give or take the lateness the timer measured in that run.
source "$ZOTREL_TESTLIB/zotrel.sh"
RENDER=$ZOTREL_BUILD/zotrel-render
d=$(zr_dir realtime)

# ch1: d = 0, 2, 1, 3, REPT; ch2: d = 1, 1, 4, REPT; M = 1: both channels and D4 keep moving
zr_table "$d/table.dat" 1 "1 1" "0 1" "2 1" "1 4" "3 0" "0 1"

# every overdue tick is caught up (none folds into a lost one): the edges keep their place in the table
(cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_TIMER_CATCHUP=1000 ZOTREL_VCD="$d/run.vcd" ZOTREL_STATS="$d/stats.json" \
   "$ZOTREL_BIN" /T1 table.dat > stdout 2> stderr) &
pid=$!
sleep 3
kill -TERM $pid
zr_rc=0; wait $pid || zr_rc=$?
zr_expect_rc "real run: exit code" 0 "$d"

stat() { sed -n "s/.*\"$1\": *\([0-9.]*\).*/\1/p" "$d/stats.json" | head -n 1; }
ticks=$(stat ticks)
max_ns=$(sed -n 's/.*"max": *\([0-9.]*\).*/\1/p' "$d/stats.json")
count=$(stat count)
zr_expect_eq "real run: 1 ms is 2457 counts" 2457 "$count"
# the edges come a few µs after the wake-up that the lateness measures; and both times are
# rounded down to the µs
tol=$(awk -v m="${max_ns:-0}" 'BEGIN { printf "%d", m / 1000 + 50 }')
echo "ticks $ticks, max lateness ${max_ns} ns, tolerance ${tol} us"

"$RENDER" -p 1 -t $((ticks + 100)) -o "$d/render.vcd" "$d/table.dat" || zr_fail "zotrel-render failed"

# edges FILE: "µs wire value" (the file counts ns) after the values at #0, up to shutdown: its 0x00 drops d5 (wire
# f), and every change at that same time is shutdown's, not the sequencer's
edges() {
  awk 'function flush() { if (!down) for (i = 1; i <= n; i++) print pending[i]; n = 0 }
       /^\$enddefinitions/ { body = 1; next }
       !body || /^\$/ { next }
       /^#/ { flush(); if (down) exit; t = int(substr($0, 2) / 1000); next }   # ns to µs
       /^[01]/ { w = substr($0, 2); v = substr($0, 1, 1)
                 if (t == 0) next
                 if (w == "f" && v == "0") down = 1
                 pending[++n] = t " " w " " v }
       END { flush() }' "$1"
}
edges "$d/run.vcd" > "$d/run.edges"
edges "$d/render.vcd" > "$d/render.edges"
zr_expect_eq "real run: edges recorded (> 2000)" yes "$([ "$(wc -l < "$d/run.edges")" -gt 2000 ] && echo yes || echo no)"

result=$(awk -v tol="$tol" '
  FNR == 1 { file++ }
  file == 1 { if (!r0) r0 = $1; n = ++nr[$2]; rt[$2, n] = $1 - r0; rv[$2, n] = $3; next }
  file == 2 { if (!s0) s0 = $1; n = ++ns[$2]; st[$2, n] = $1 - s0; sv[$2, n] = $3; next }
  END {
    for (w in nr) for (i = 1; i <= nr[w]; i++) {
      if (i > ns[w]) { printf "wire %s: edge %d missing in the rendering\n", w, i; bad++; break }
      if (rv[w, i] != sv[w, i]) { printf "wire %s: edge %d goes to %s, rendered %s\n", w, i, rv[w, i], sv[w, i]; bad++; break }
      dt = rt[w, i] - st[w, i]; if (dt < 0) dt = -dt
      if (dt > worst) worst = dt
      if (dt > tol) { printf "wire %s: edge %d at +%d us, rendered +%d us\n", w, i, rt[w, i], st[w, i]; bad++; break }
      edges++
    }
    printf "%s %d edges, worst %d us\n", bad ? "FAIL" : "ok", edges, worst
  }' "$d/run.edges" "$d/render.edges")
echo "$result"
case $result in *FAIL*) zr_fail "real run against the rendering: $result" ;; *) zr_pass ;; esac
# every wire that moved in the rendering moved in the run
zr_expect_eq "wires that moved" "$(awk '{ print $2 }' "$d/render.edges" | sort -u | paste -sd ' ')" \
  "$(awk '{ print $2 }' "$d/run.edges" | sort -u | paste -sd ' ')"
zr_finish
