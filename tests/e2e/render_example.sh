# zotrel-render: the worked example of the sequencer, edge by edge, in a VCD that sigrok and
# gtkwave's reader load; the period and multiplier options; usage and data-file refusals.
source "$ZOTREL_TESTLIB/zotrel.sh"
RENDER=$ZOTREL_BUILD/zotrel-render
d=$(zr_dir render)

# M = 1; ch1: d = 0, 2, 1, REPT at entry 3; ch2: d = 1, 1, REPT at entry 2 (0 = a mark over 1)
zr_table "$d/example.dat" 1 "1 1" "0 1" "2 1" "1 0" "0 1"

# the value changes after the header: "#t" lines and "<value><wire>" lines, joined by blanks
body() { sed -n '/^\$enddefinitions/,$p' "$1" | sed 1d | tr '\n' ' ' | sed 's/ $//'; }

zr_rc=0; "$RENDER" -n 2 -o "$d/example.vcd" "$d/example.dat" 2> "$d/stderr" || zr_rc=$?
zr_expect_rc "render: exit code" 0 "$d"
# ticks every 10 ms: 0x40 F9 F3 F6 | E9 E3 E6 | F9, 0x32 25 27 07 | 25 27 07 | 25; the file ends
# with the tick that starts the third cycle. Wires: a..h = d0..d7, r = rts, t = dtr, y = cycle.
# A = ch1 (as d0), B = ch2 (as d1); times in ns
zr_expect_eq "render: the worked example" \
  "#0 \$dumpvars 0a 0b 0c 0d 0e 0f 0g 0h 0r 0t 0y 0A 0B \$end \
#10000000 1a 1d 1e 1f 1g 1h 1A 1y 1r #10001000 0y \
#20000000 1b 0d 1B 1t \
#30000000 0a 1c 0A 0r \
#40000000 1a 0b 0c 1d 0e 1A 0B 1y 1r 0t #40001000 0y \
#50000000 1b 0d 1B 1t \
#60000000 0a 1c 0A 0r \
#70000000 1a 0b 0c 1d 1e 1A 0B 1y 1r 0t #70001000 0y" "$(body "$d/example.vcd")"
zr_expect_eq "render: header" \
  "\$timescale 1 ns \$end|\$scope module zotrel \$end|\$enddefinitions \$end" \
  "$(grep -E '^\$(timescale|scope|enddefinitions)' "$d/example.vcd" | paste -sd '|')"
zr_expect_eq "render: wires" "d0 d1 d2 d3 d4 d5 d6 d7 rts dtr cycle ch1 ch2" \
  "$(awk '$1 == "$var" { printf "%s%s", sep, $5; sep = " " }' "$d/example.vcd")"

# the readers of the field load it: sigrok (PulseView's library) and gtkwave's
shown=$(sigrok-cli -I vcd -i "$d/example.vcd" --show 2>&1) || zr_fail "sigrok-cli refused the file: $shown"
zr_expect_eq "sigrok: channels" "Channels: 13" "$(grep -o 'Channels: [0-9]*' <<< "$shown")"
# sigrok's own VCD of what it read: d0 ('!') and rts (')') at the same µs as ours
again=$(sigrok-cli -I vcd -i "$d/example.vcd" -O vcd 2>&1)
for edge in '#10000000 1!' '#30000000 0!' '#40000000 1!' '#60000000 0!'; do
  grep -qF -- "$edge" <<< "$again" && zr_pass || zr_fail "sigrok: no '$edge' in its reading"
done
if out=$(vcd2fst "$d/example.vcd" "$d/example.fst" 2>&1); then zr_pass; else zr_fail "vcd2fst refused the file: $out"; fi
zr_expect_eq "gtkwave reader: the last time" "#70001000" "$(fst2vcd "$d/example.fst" 2>/dev/null | grep '^#' | tail -n 1)"

# the header names what it is a recording of
zr_expect_eq "render: comment" \
  "\$comment data file $d/example.dat; /T 10.0000 ms (a tick each timer interrupt); clock multiplier 1; started at 0 of zotrel-render's virtual clock \$end" \
  "$(grep '^\$comment data' "$d/example.vcd")"
zr_expect_eq "render: the steps' rule" \
  "\$comment times in steps of 1 ns, rounded down; a wire's second change within one step is put at the next step, and the changes after it follow in their order, never earlier \$end" \
  "$(grep '^\$comment times' "$d/example.vcd")"

# period and multiplier: /T0.5 gives 1228 counts of 2.4576 MHz, 499.674 µs a tick; with M = 2
# ch2's start delay lasts 2 ticks, so it comes on at tick 3
"$RENDER" -p 0.5 -m 2 -t 3 -o "$d/slow.vcd" "$d/example.dat"
zr_expect_eq "render -p 0.5 -m 2: times" "#0 #499674 #500674 #1499023 #1499024" "$(grep '^#' "$d/slow.vcd" | paste -sd ' ')"
# the slower input clock: 0.5 ms is 998 counts of 1.9968 MHz, 499.799 µs; from the environment too
"$RENDER" -p 0.5 -c 1.9968 -t 3 -o "$d/c1.vcd" "$d/example.dat"
ZOTREL_TIMER_CLOCK=1.9968 "$RENDER" -p 0.5 -t 3 -o "$d/c2.vcd" "$d/example.dat"
zr_expect_eq "render -c 1.9968: times" "#0 #499799 #500799 #999599 #1499399 #1499400" "$(grep '^#' "$d/c1.vcd" | paste -sd ' ')"
zr_expect_file "ZOTREL_TIMER_CLOCK=1.9968 as -c 1.9968" "$d/c1.vcd" "$d/c2.vcd"
# standard output by default
"$RENDER" -n 2 "$d/example.dat" > "$d/stdout.vcd"
zr_expect_file "render to standard output" "$d/example.vcd" "$d/stdout.vcd"

# refusals: command line -> usage and 2; data file -> message and 1
printf 'NOT A DATA FILE\r\n' > "$d/bad-header.dat"
{ printf 'ZOTREL DATA FILE\r\n0\t\t;wait\r\n'; } > "$d/bad-value.dat"
while IFS='|' read -r want args message; do
  zr_rc=0
  # shellcheck disable=SC2086
  (cd "$d" && "$RENDER" $args > out.txt 2> err.txt) || zr_rc=$?
  zr_expect_rc "render $args: exit code" "$want" "$d"
  grep -qF -- "$message" "$d/err.txt" && zr_pass || zr_fail "render $args: no '$message' in: $(cat "$d/err.txt")"
  if [ "$want" = 2 ]; then grep -q '^usage: zotrel-render' "$d/err.txt" && zr_pass || zr_fail "render $args: no usage"; fi
done <<'CASES'
2||no data file
2|example.dat example.dat|one data file only
2|-x example.dat|unknown option -x
2|-m 0 example.dat|bad multiplier '0'
2|-m 10000 example.dat|bad multiplier '10000'
2|-p 0.05 example.dat|bad period '0.05'
2|-p 20.1 example.dat|bad period '20.1'
2|-p ten example.dat|bad period 'ten'
2|-n 0 example.dat|bad number of cycles '0'
2|-c 4.9152 example.dat|bad clock '4.9152'
2|example.dat -p|option -p needs a value
1|missing.dat|missing.dat: cannot open: No such file or directory
1|bad-header.dat|bad-header.dat: not a ZOTREL data file
1|bad-value.dat|bad-value.dat: a number out of range
1|-o /nonexistent-dir/x.vcd example.dat|/nonexistent-dir/x.vcd: No such file or directory
CASES
zr_finish
