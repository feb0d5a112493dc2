# A recording every viewer opens at its defaults: ten seconds of /T1 in the default steps of
# 1 µs, read by sigrok-cli (PulseView's library) as ASCII and through the timing decoder with
# no option given, both showing d0's pulses exactly as the file has them; GTKWave's save file
# beside it (ZOTREL_VCD_GTKW=1) loads with every wire in order at the zoom it names. A bad
# ZOTREL_VCD_TIMESCALE or ZOTREL_VCD_GTKW is refused before anything starts.
source "$ZOTREL_TESTLIB/zotrel.sh"
set -o pipefail
unset ZOTREL_VCD_TIMESCALE   # the default is what is tried here

for tool in sigrok-cli awk; do
  command -v "$tool" > /dev/null || { zr_fail "$tool is needed (Debian: sigrok-cli)"; zr_finish; }
done

d=$(zr_dir viewers)
zr_table "$d/table.dat" 1 "1 1" "0 0" "2 3"
printf 'ms:10000 S-F10\n' > "$d/ten.keys"
zr_rc=0
(cd "$d" && env ZOTREL_DISPLAY=none ZOTREL_KEYS="$d/ten.keys" ZOTREL_VCD=out.vcd ZOTREL_VCD_GTKW=1 \
   timeout -k 5 120 "$ZOTREL_BIN" /T1 table.dat < /dev/null > "$d/stdout" 2> "$d/stderr") || zr_rc=$?
zr_expect_rc "ten seconds of /T1" 0 "$d"
zr_expect_eq "steps of 1 µs" "\$timescale 1 us \$end" "$(grep '^\$timescale' "$d/out.vcd")"
grep -q '^\$comment times in steps of 1 us, rounded down; a wire.s second change within one step is put at the next step' "$d/out.vcd" &&
  zr_pass || zr_fail "no comment on the steps"

# d0's pulses as the file has them: the steps between its successive edges, sorted
# (after the values at #0, which end with a "$end" of their own)
ours=$(awk '$0 == "$end" { body = 1 } /^#/ { t = substr($0, 2) } body && ($0 == "1a" || $0 == "0a") { if (n++) print t - p; p = t }' \
         "$d/out.vcd" | sort -n)
edges=$(wc -l <<< "$ours")
[ "$edges" -gt 1000 ] && zr_pass || zr_fail "only $edges pulses of d0 in ten seconds"

# sigrok-cli at its defaults: one sample a µs; '/' and '\' are the first sample of a new level.
# (At 1 GHz, as with steps of 1 ns, this output would be some 140 GB: the timeout ends that.)
zr_rc=0
timeout -k 5 120 sigrok-cli -I vcd -i "$d/out.vcd" -O ascii > "$d/ascii" 2> "$d/ascii.err" || zr_rc=$?
zr_expect_rc "sigrok-cli -O ascii" 0
grep -q 'at 1 MHz' "$d/ascii" && zr_pass || zr_fail "sigrok-cli: not at 1 MHz: $(head -3 "$d/ascii")"
theirs=$(awk -F: '$1 == "d0" { s = $2; gsub(/\//, "\"", s); gsub(/\\/, ".", s)
                    for (i = 1; i <= length(s); i++) { c = substr(s, i, 1)
                      if (c != last) { if (n++ > 1) print run; run = 0; last = c }
                      run++ } }' "$d/ascii" | sort -n)
zr_expect_eq "sigrok-cli -O ascii: d0's pulses" "$(md5sum <<< "$ours")" "$(md5sum <<< "$theirs")"

# the timing decoder, its channel and options left alone: the time between d0's edges
zr_rc=0
timeout -k 5 120 sigrok-cli -I vcd -i "$d/out.vcd" -P timing > "$d/timing" 2> "$d/timing.err" || zr_rc=$?
zr_expect_rc "sigrok-cli -P timing" 0
# as the decoder writes a time: "999.000 μs", "1.000 ms"
widths=$(awk '{ if ($1 >= 1000000) printf "%.3f s\n", $1 / 1000000; else if ($1 >= 1000) printf "%.3f ms\n", $1 / 1000;
                else printf "%.3f μs\n", $1 }' <<< "$ours" | sort | uniq -c | sort -rn)
shown=$(sed -n 's/^timing-1: \([0-9.]* [μm]*s\) (.*/\1/p' "$d/timing" | sort | uniq -c)
while read -r count width; do   # the commonest widths, each at least as often (the averages add some)
  seen=$(awk -v w="$width" '{ n = $1; $1 = ""; sub(/^ /, "") } $0 == w { print n }' <<< "$shown")
  [ "${seen:-0}" -ge "$count" ] && zr_pass || zr_fail "sigrok-cli -P timing: $width $count times in the file, ${seen:-0} shown"
done < <(head -n 3 <<< "$widths")
zr_expect_eq "sigrok-cli -P timing, its time row: d0's pulses" "$(sort <<< "$widths")" \
  "$(sigrok-cli -I vcd -i "$d/out.vcd" -P timing -A timing=time | sed -n 's/^timing-1: \([0-9.]* [μm]*s\) (.*/\1/p' | sort | uniq -c | sort -rn | sort)"

# GTKWave's save file: the recording by its full name, every wire in order
save=$d/out.gtkw
zr_expect_eq "save file: the recording" "[dumpfile] \"$d/out.vcd\"" "$(grep '^\[dumpfile\]' "$save")"
zr_expect_eq "save file: the wires" "zotrel.d0 zotrel.d1 zotrel.d2 zotrel.d3 zotrel.d4 zotrel.d5 zotrel.d6 zotrel.d7 zotrel.rts zotrel.dtr zotrel.cycle zotrel.ch1 zotrel.ch2" \
  "$(grep '^zotrel\.' "$save" | paste -sd ' ')"
zoom=$(sed -n 's/^\*\([-0-9.]*\) .*/\1/p' "$save")
# the view: three cycles, from the first cycle start, in a window about 1000 pixels wide
first=$(awk '/^#/ { t = substr($0, 2) } $0 == "1y" { print t; exit }' "$d/out.vcd")
fourth=$(awk '/^#/ { t = substr($0, 2) } $0 == "1y" && ++n == 4 { print t; exit }' "$d/out.vcd")
awk -v z="$zoom" -v s="$((fourth - first))" 'BEGIN { w = 2 ^ -z * 1000; exit !(w > s && w < 1.2 * s) }' && zr_pass ||
  zr_fail "save file: zoom $zoom does not show the three cycles from $first to $fourth"
if command -v gtkwave > /dev/null && command -v xvfb-run > /dev/null; then
  printf '%s\n' 'puts "signals: [gtkwave::getDisplayedSignals]"' 'puts "zoom: [gtkwave::getZoomFactor]"' \
    'gtkwave::/File/Quit' > "$d/ask.tcl"
  (cd "$zr_root" && timeout -k 5 60 xvfb-run -a gtkwave -S "$d/ask.tcl" "$save") > "$d/gtkwave.out" 2>&1
  zr_expect_eq "gtkwave: the wires shown" "signals: zotrel.d0 zotrel.d1 zotrel.d2 zotrel.d3 zotrel.d4 zotrel.d5 zotrel.d6 zotrel.d7 zotrel.rts zotrel.dtr zotrel.cycle zotrel.ch1 zotrel.ch2" \
    "$(grep '^signals:' "$d/gtkwave.out" | sed 's/ *$//')"
  zr_expect_eq "gtkwave: the zoom" "zoom: $(awk -v z="$zoom" 'BEGIN { printf "%.6e", z }')" "$(grep '^zoom:' "$d/gtkwave.out")"
else
  echo "gtkwave under Xvfb: not tried (no gtkwave or xvfb-run)"
fi

# refusals: the variable, the value and what it must be; nothing is made
cases=(
  "ZOTREL_VCD_TIMESCALE=1ms|zotrel: ZOTREL_VCD_TIMESCALE=\"1ms\": must be 1ns, 10ns, 100ns or 1us (the default)"
  "ZOTREL_VCD_TIMESCALE=1 us|zotrel: ZOTREL_VCD_TIMESCALE=\"1 us\": must be 1ns, 10ns, 100ns or 1us (the default)"
  "ZOTREL_VCD_GTKW=yes|zotrel: ZOTREL_VCD_GTKW=\"yes\": must be 1 (a GTKWave save file beside the recording) or 0"
)
for c in "${cases[@]}"; do
  setting=${c%%|*}
  r=$(zr_dir refused)
  zr_rc=0
  (cd "$r" && env ZOTREL_DISPLAY=none ZOTREL_VCD=r.vcd "$setting" timeout -k 5 60 "$ZOTREL_BIN" /T1 < /dev/null \
     > "$r/stdout" 2> "$r/stderr") || zr_rc=$?
  zr_expect_rc "$setting: refused" 1 "$r"
  zr_expect_eq "$setting: the message" "${c#*|}" "$(cat "$r/stderr")"
  zr_expect_eq "$setting: nothing made" "stderr stdout" "$(ls "$r" | paste -sd ' ')"
done
r=$(zr_dir no-vcd)
zr_rc=0
(cd "$r" && env ZOTREL_DISPLAY=none ZOTREL_VCD_GTKW=1 timeout -k 5 60 "$ZOTREL_BIN" /T1 < /dev/null > "$r/stdout" 2> "$r/stderr") || zr_rc=$?
zr_expect_rc "ZOTREL_VCD_GTKW without ZOTREL_VCD" 1 "$r"
zr_expect_eq "ZOTREL_VCD_GTKW without ZOTREL_VCD: the message" \
  "zotrel: ZOTREL_VCD_GTKW=\"1\": needs ZOTREL_VCD to name a file, beside which the save file goes" "$(cat "$r/stderr")"

zr_finish
