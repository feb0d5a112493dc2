# A small pattern built from the start table with the keyboard alone, saved with f10, and
# played: a typed value, a step, REPT marks, an insert and a multiplier step.
#   ch1: 1 = 3 (typed), 2 = 2 (ROLL UP), REPT on 3, INS at 2  ->  3, 1, 2, REPT
#   ch2: REPT on entry 1: an empty sequence
#   multiplier 2 ([): a cycle of (3 + 1 + 2) x 2 = 12 ticks, ch1 on 6, off 2, on 4
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"

keys='
Right 3 Return          # ch1 entry 1: typed 3
Right PageUp            # ch1 entry 2: 1 -> 2
Right Return            # ch1 entry 3: REPT mark, cycle restart
Left Insert             # ch1 entry 2: a phase of 1 inserted, 2 and the mark move on
Left C-Down Return      # ch2 entry 1: REPT mark
[                       # multiplier 1 -> 2
wait:300
F10'


d=$(zr_dir build)
zr_run "$d" "$keys"
zr_expect_rc "build: exit code" 0 "$d"
zr_table "$d/expected" 2 "1 1" "0 0" "3 0" "1 1" "2 1" "0 1"
zr_expect_file "build: ZOTREL.DAT" "$d/expected" "$d/ZOTREL.DAT"

# The ticks before f10: the last 240 writes to 0x40 before the idle level, and 0x32 beside them.
zr_outs "$d/port.log" 40 | head -n -1 | tail -n 240 > "$d/p40"
zr_outs "$d/port.log" 32 | head -n -1 | tail -n 240 > "$d/p32"
zr_expect_eq "build: 240 ticks after the last edit" "240 240" "$(wc -l < "$d/p40") $(wc -l < "$d/p32")"
report=$(paste "$d/p40" "$d/p32" | awk '
  function bit(v, m) { return int(v / m) % 2 }
  function hex(s,   i, v) { v = 0; for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1; return v }
  {
    p = hex($1); c = hex($2)
    d0 = bit(p, 1); d2 = bit(p, 4); d4 = bit(p, 16); rts = bit(c, 32)
    if (int(p / 32) != 7) print "tick " NR ": D5..D7 not high: " $1
    if (d2 == d0) print "tick " NR ": D2 is not the inverse of D0: " $1
    if (rts != d0) print "tick " NR ": RTS does not follow ch1: " $1 " " $2
    if (NR > 1 && d4 != lastD4) { if (start) { if (NR - start != 12) print "cycle of " NR - start " ticks at tick " NR }; start = NR; pos = 0 }
    lastD4 = d4
    if (start) { ch1 = ch1 d0; pos++ }
  }
  END {
    if (!start) { print "no cycle start"; exit }
    want = ""
    while (length(want) < length(ch1)) want = want "111111001111"
    want = substr(want, 1, length(ch1))
    if (ch1 != want) print "ch1 from the first cycle start: " ch1 "\n                      expected: " want
  }')
zr_expect_eq "build: the played pattern" "" "$report"

zr_finish
