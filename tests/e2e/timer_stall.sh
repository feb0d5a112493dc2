# A 2 s stop (SIGSTOP, then SIGCONT) of a /T0.1 run recorded with ZOTREL_VCD: no burst of
# squeezed pulses afterwards (no interval between changes of d0 shorter than the table's
# shortest phase less the catch-up bound and one period), the stall's ticks reported lost,
# and the changes after it back on the deadline grid the run began with.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
d=$(zr_dir stall)

# ch1 and ch2: start delay 0, on 30 ticks, off 30 ticks, REPT; multiplier 1
phase_ticks=30
zr_table "$d/table.dat" 1 "1 1" "0 0" "30 30" "30 30" "0 0"

(cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_VCD="$d/run.vcd" ZOTREL_STATS="$d/stats.json" \
   "$ZOTREL_BIN" /T0.1 table.dat > stdout 2> stderr) &
pid=$!
# d0_changes_past N: until the recording has more than N changes of d0 (20 s at most); a start-up
# on a loaded machine may take a second, and a stop before the first cycle is no stall of one
d0_changes() { local n; n=$(grep -c '^[01]a$' "$d/run.vcd" 2> /dev/null); echo "${n:-0}"; }
d0_changes_past() {
  for _ in $(seq 1 400); do [ "$(d0_changes)" -gt "$1" ] && return 0; sleep 0.05; done
  zr_fail "the recording has only $(d0_changes) changes of d0, awaited more than $1"
}
d0_changes_past 40
kill -STOP $pid
sleep 2
kill -CONT $pid
stopped_at=$(d0_changes)
d0_changes_past $((stopped_at + 40))
sleep 0.2
kill -TERM $pid
zr_rc=0; wait $pid || zr_rc=$?
zr_expect_rc "stalled run: exit code" 0 "$d"

stat() { sed -n "s/.*\"$1\": *\(-\{0,1\}[0-9.]*\).*/\1/p" "$d/stats.json" | head -n 1; }
period=$(stat period_ns)
bound=$(stat catchup_bound_ns)
origin=$(stat origin_machine_ns)
lost=$(stat lost_ticks)
ticks=$(stat ticks)
elapsed=$(stat elapsed_ns)
zr_expect_eq "stats: catch-up bound is 1 ms by default" 1000000 "$bound"

# d0 (wire a): the times of its changes in µs (whatever the recording's time scale), from the first cycle to shutdown: shutdown's
# 0x00 drops d5 (wire f), and a change of d0 at that same time is shutdown's, not the sequencer's
awk 'function flush() { if (!down && seen) printf "%.3f\n", t * scale; seen = 0 }
     /^\$timescale/ { scale = ($3 == "ns") ? 0.001 : 1 }
     /^\$enddefinitions/ { body = 1; next }
     !body || /^\$/ { next }
     /^#/ { flush(); if (down) exit; t = substr($0, 2) + 0; next }
     /^0f/ && t > 0 { down = 1 }
     /^[01]a/ && t > 0 { seen = 1 }
     END { flush() }' "$d/run.vcd" > "$d/d0.times"
changes=$(wc -l < "$d/d0.times")
zr_expect_eq "d0: changes before and after the stall (> 40)" yes "$([ "$changes" -gt 40 ] && echo yes || echo no)"

# the stall is the longest gap; each change's distance from the nearest deadline of the grid
# the run began with (the recording rounds down to the µs, so a change may seem up to 1 µs early)
awk -v p="$period" -v o="$origin" -v dir="$d" '
  function lateness(t) { x = (t * 1000 - o + 1000) % p; if (x < 0) x += p; x -= 1000; return (x < 0 ? -x : x) / 1000 }
  { t[NR] = $1 }
  END {
    shortest = -1
    for (i = 2; i <= NR; i++) {
      gap = t[i] - t[i - 1]
      if (shortest < 0 || gap < shortest) shortest = gap
      if (gap > stall) { stall = gap; at = i }
    }
    for (i = 1; i < at; i++) print lateness(t[i]) > (dir "/before.lateness")
    for (i = at; i <= NR; i++) print lateness(t[i]) > (dir "/after.lateness")
    printf "%d %d\n", shortest, stall > (dir "/gaps")
  }' "$d/d0.times"
read -r shortest stall_us < "$d/gaps"
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
tenth() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 9) / 10)] }'; }
before_median=$(median "$d/before.lateness")
after_median=$(median "$d/after.lateness")
before_tenth=$(tenth "$d/before.lateness")
after_tenth=$(tenth "$d/after.lateness")
after_count=$(wc -l < "$d/after.lateness")
after_max=$(sort -n "$d/after.lateness" | tail -n 1)
floor_us=$(awk -v p="$period" -v b="$bound" -v n="$phase_ticks" 'BEGIN { printf "%d", (n * p - b - p) / 1000 }')
echo "period ${period} ns: shortest d0 interval ${shortest} us (floor ${floor_us} us), stall ${stall_us} us," \
     "${lost} ticks lost of $((ticks + lost)); grid lateness of d0 changes, median: ${before_median} us before," \
     "${after_median} us after (${after_count} changes, the latest ${after_max} us); tenth percentile" \
     "${before_tenth} us before, ${after_tenth} us after"

zr_expect_eq "no interval shorter than the shortest phase less the catch-up bound" yes \
  "$([ "$shortest" -ge "$floor_us" ] && echo yes || echo no)"
zr_expect_eq "the stall was seen (a gap of about 2 s in d0)" yes \
  "$([ "$stall_us" -ge 1900000 ] && echo yes || echo no)"
# the stall's ticks are lost, not played: at least the ticks of the stop less the catch-up bound
min_lost=$(awk -v s="$stall_us" -v p="$period" -v b="$bound" -v n="$phase_ticks" \
  'BEGIN { printf "%d", (s * 1000 - b) / p - 2 * n }')
zr_expect_eq "the stall's ticks are reported lost (${lost} >= ${min_lost})" yes \
  "$([ "${lost:-0}" -ge "$min_lost" ] && echo yes || echo no)"
# every deadline up to the last wake-up raised a tick or was counted lost
accounted=$(awk -v t="$ticks" -v l="$lost" -v e="$elapsed" -v p="$period" 'BEGIN { d = t + l - int(e / p); print (d >= -1 && d <= 1) ? "yes" : "no" }')
zr_expect_eq "ticks + lost = the deadlines that passed (${ticks} + ${lost}, elapsed ${elapsed} ns)" yes "$accounted"
# back on the grid: a grid restarted at the wake-up would put every change after it at one
# distance from the old grid's deadlines, anywhere up to half a period (50 us), however promptly
# the thread wakes. The changes before the stall are the control: they come as late after their
# deadlines as this machine wakes the timer thread. A loaded machine wakes it late at many
# deadlines but promptly at some, so the promptest tenth is held against the control's: only a
# grid restarted within a few us of the old one could pass for it
zr_expect_eq "d0 changes before the stall on the deadline grid (tenth percentile ${before_tenth} us <= 20)" yes \
  "$(awk -v m="$before_tenth" 'BEGIN { print (m <= 20) ? "yes" : "no" }')"
zr_expect_eq "d0 changes after the stall on that grid (tenth percentile ${after_tenth} us <= ${before_tenth} + 3)" yes \
  "$(awk -v m="$after_tenth" -v b="$before_tenth" 'BEGIN { print (m <= b + 3) ? "yes" : "no" }')"

zr_finish
