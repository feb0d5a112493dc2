# Recordings that can be watched: at /T1 the VCD holds its header and changes within 1.5 s,
# and after kill -9 it holds what happened until shortly before; in the software loop its times
# are the run's own (a 2 s run spans 2 s, not more), and the stats file has the loop's rate.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"

# last_time FILE: the last "#t" of a VCD, in ns
last_time() { grep '^#' "$1" | tail -n 1 | tr -d '#'; }
now_ns() { date +%s%N; }

# /T1 headless, plays until killed
d=$(zr_dir live)
zr_start_table "$d/table.dat"
(cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_VCD="$d/run.vcd" "$ZOTREL_BIN" /T1 table.dat > stdout 2> stderr) &
pid=$!
started=$(now_ns)
seen=no
while [ $(( $(now_ns) - started )) -lt 1500000000 ]; do
  if [ -s "$d/run.vcd" ] && grep -q '^\$enddefinitions' "$d/run.vcd" && [ "$(last_time "$d/run.vcd")" -gt 0 ] 2> /dev/null; then
    seen=yes; break
  fi
  sleep 0.05
done
zr_expect_eq "/T1: header and changes in the file within 1.5 s" yes "$seen"
grep -Eq '^\$comment data file .*/table.dat; /T 0.9998 ms \(a tick each timer interrupt\); clock multiplier 1; started 20[0-9-]*T[0-9:.]*Z; time 0 at REALTIME [0-9]{10}\.[0-9]{9} \$end$' "$d/run.vcd" \
  && zr_pass || zr_fail "/T1: no \$comment naming the file, mode, multiplier, start and time 0: $(grep '^\$comment' "$d/run.vcd")"
while [ $(( $(now_ns) - started )) -lt 3000000000 ]; do sleep 0.02; done
kill -KILL $pid; wait $pid 2> /dev/null
# killed at about 3 s: the file has the changes of all but the last moments
last=$(last_time "$d/run.vcd")
zr_expect_eq "kill -9 at 3 s: the recording reaches past 2.2 s (last #$last)" yes "$([ "${last:-0}" -gt 2200000000 ] && echo yes || echo no)"

# the software loop: 2 s of real time between two key presses, then SHIFT-f10
d=$(zr_dir loop)
zr_start_table "$d/table.dat"
printf 'wait:3 ms:2000 S-F10\n' > "$d/keys.txt"
before=$(now_ns)
zr_rc=0
(cd "$d" && env ZOTREL_DISPLAY=none ZOTREL_VCD="$d/run.vcd" ZOTREL_STATS="$d/stats.json" ZOTREL_KEYS="$d/keys.txt" \
   timeout -k 5 60 "$ZOTREL_BIN" table.dat > stdout 2> stderr) || zr_rc=$?
after=$(now_ns)
zr_expect_rc "software loop: exit code" 0 "$d"
span=$(last_time "$d/run.vcd")
run=$((after - before))
edges=$(grep -c '^[01]a$' "$d/run.vcd")
# d0 moves from the first ticks to the quit: the 2 s between the key presses (counted from an
# idle poll that may come in start-up's drawing) and a few passes
# (as whole numbers: awk would print a time past 2^31 ns as 2.4e+09)
first=$(awk '/^#/ { t = substr($0, 2) + 0 } /^[01]a$/ && t > 0 { printf "%.0f\n", t; exit }' "$d/run.vcd")
lastd0=$(awk '/^#/ { t = substr($0, 2) + 0 } /^[01]a$/ { l = t } END { printf "%.0f\n", l }' "$d/run.vcd")
moving=$((lastd0 - first))
echo "software loop: run $run ns, recording spans $span ns, d0 moves for $moving ns, $edges edges of d0"
zr_expect_eq "software loop: edges of d0 recorded (> 1000)" yes "$([ "$edges" -gt 1000 ] && echo yes || echo no)"
# the recording's time is the run's: d0 moves for the 2 s of the script and no more than 5 % beyond
# the time the loop itself ran (its elapsed_ns: a time axis pushed forward stretches past it; a
# loaded machine holds the loop off near the key presses, and the loop's time with it); less is
# allowed on the short side; the whole recording is no longer than the process lived
stat() { sed -n "s/.*\"$1\": *\"\{0,1\}\([^\",]*\)\"\{0,1\},\{0,1\}$/\1/p" "$d/stats.json" | head -n 1; }
elapsed=$(stat elapsed_ns)
zr_expect_eq "software loop: d0 moves for $moving ns in the recording, not beyond 5 % over the loop's $elapsed ns" yes \
  "$(awk -v m="$moving" -v e="$elapsed" 'BEGIN { print (m >= 1.5e9 && e > 0 && m <= e * 1.05) ? "yes" : "no" }')"
zr_expect_eq "software loop: the recording ($span ns) no longer than the process ($run ns)" yes \
  "$([ "$span" -le "$run" ] && echo yes || echo no)"
awk 'BEGIN { bad = 0 } /^#/ { t = substr($0, 2) + 0; if (t <= last && NR > 1 && seen) bad++; last = t; seen = 1 }
     END { exit bad != 0 }' "$d/run.vcd" && zr_pass || zr_fail "software loop: the times do not always grow"
zr_expect_eq "software loop: stats mode" "software loop" "$(stat mode)"
ticks=$(stat ticks); rate=$(stat ticks_per_second); elapsed=$(stat elapsed_ns)
zr_expect_eq "software loop: stats ticks ($ticks) and ticks per second ($rate) agree with elapsed_ns ($elapsed)" yes \
  "$(awk -v t="$ticks" -v r="$rate" -v e="$elapsed" 'BEGIN { print (t > 1000 && e > 1.9e9 && r > 0 && (t * 1e9 / e - r) ^ 2 < (0.01 * r) ^ 2) ? "yes" : "no" }')"
zr_finish
