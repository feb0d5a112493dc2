# Timer mode start-up and exit as the port log shows them: the IRQ 0 mask read and set, the
# 8253 count low byte first, the vector hooked before IRQ 0 is unmasked; every tick one read
# of 0x40, two writes and the end of interrupt; at exit the idle levels, then the mask put
# back as it was found, and no tick's write after the idle levels. The tick count of the
# figures (ZOTREL_STATS) equals the interrupts in the log.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"

# section FILE FROM TO: lines FROM..TO (1-based) of FILE, joined by " | "
section() { sed -n "$2,$3p" "$1" | paste -sd'|' | sed 's/|/ | /g'; }

# run_timer NAME SECONDS ENV... -- ARGS...: zotrel headless for SECONDS, then SIGTERM
run_timer() {
  local name=$1 seconds=$2; shift 2
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  d=$(zr_dir "$name")
  (cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_PORTLOG="$d/port.log" ZOTREL_STATS="$d/stats.json" \
     "${envs[@]}" "$ZOTREL_BIN" "$@" > "$d/stdout" 2> "$d/stderr") &
  local pid=$!
  sleep "$seconds"
  kill -TERM "$pid" 2>/dev/null
  zr_rc=0
  wait "$pid" || zr_rc=$?
  zr_accesses "$d/port.log" > "$d/accesses"
}

# check_run NAME DIR START STOP AFTER UNENDED: the start-up block, the ticks, the exit block,
# what follows it; UNENDED: how many interrupts raised may not reach a handler (masked at exit)
check_run() {
  local name=$1 dir=$2 start=$3 stop=$4 after=$5 unended=$6 a=$2/accesses
  local n
  n=$(awk -F' \\| ' '{ print NF }' <<< "$start")
  zr_expect_eq "$name: start-up accesses" "$start" "$(section "$a" 1 "$n")"

  # the idle levels: the one write of 0x00 to 0x40 (D5..D7 are high on every tick)
  local idle
  idle=$(grep -n '^out 40 00$' "$a" | cut -d: -f1)
  if [ -z "$idle" ] || [ "$(wc -l <<< "$idle")" != 1 ]; then
    zr_fail "$name: one idle write to 0x40 expected, found lines [${idle//$'\n'/ }]"
    return
  fi
  zr_pass

  # between start-up and shutdown nothing but ticks and ends of interrupt
  local odd
  odd=$(sed -n "$((n + 1)),$((idle - 1))p" "$a" | grep -v -e '^in 40 ' -e '^out 40 ' -e '^out 32 ' -e '^out 00 20$' | head -3)
  zr_expect_eq "$name: accesses other than ticks while running" "" "$odd"
  local ticks
  ticks=$(sed -n "$((n + 1)),$((idle - 1))p" "$a" | grep -c '^in 40 ' || true)
  if [ "$ticks" -gt 100 ]; then zr_pass; else zr_fail "$name: only $ticks ticks wrote the ports"; fi
  # each tick reads 0x40 back, then writes 0x40 and 0x32, then ends the interrupt
  local shape
  shape=$(sed -n "$((n + 1)),$((idle - 1))p" "$a" | awk '
    /^in 40 / { if (s != 0 && s != 3) bad++; s = 1; next }
    /^out 40 / { if (s != 1) bad++; s = 2; next }
    /^out 32 / { if (s != 2) bad++; s = 3; next }
    /^out 00 20$/ { if (s != 0 && s != 3) bad++; s = 0 }
    END { print bad + 0 }')
  zr_expect_eq "$name: ticks out of their order" 0 "$shape"

  # the exit block from the idle write on; a tick may still come until IRQ 0 is masked, and
  # with outputEnabled at 0 it only ends its interrupt: those ends are passed over here
  local stopped
  stopped=$(awk -v from="$idle" -v want="$stop" '
    BEGIN { n = split(want, w, / \| /) }
    NR < from { next }
    k < n && $0 == "out 00 20" && w[k + 1] != "out 00 20" { next }
    k < n { got = got (k ? " | " : "") $0; if (++k == n) { print NR; print got; exit } }
    END { if (k < n) { print 0; print got } }' "$a")
  zr_expect_eq "$name: exit accesses" "$stop" "$(sed -n 2p <<< "$stopped")"
  local rest
  rest=$(sed -n "$(( $(head -n1 <<< "$stopped") + 1 )),\$p" "$a" | sort -u | grep -v -x -F "${after:-none}" | paste -sd'|' | sed 's/|/ | /g')
  zr_expect_eq "$name: accesses after the mask was put back, other than [$after]" "" "$rest"

  # every interrupt raised reached a handler that ended it (the program's, then the machine's)
  if [ -s "$dir/stats.json" ]; then
    local raised eois late
    raised=$(sed -n 's/.*"ticks": \([0-9]*\).*/\1/p' "$dir/stats.json")
    late=$(sed -n 's/.*"late_ticks": \([0-9]*\).*/\1/p' "$dir/stats.json")
    eois=$(grep -c '^out 00 20$' "$a" || true)
    # while IRQ 0 is masked (at start-up while the counter is programmed, at exit), the
    # requests of the periods that pass fold into the one that waits (the 8259 holds one): a
    # slow machine may fold more than one
    local period folded
    period=$(sed -n 's/.*"period_ns": *\([0-9]*\).*/\1/p' "$dir/stats.json")
    folded=$(awk -v p="${period:-1}" '
      { t = $1 }
      $2 == "out" && $3 == "02" {
        m = index("13579bdfBDF", substr($4, 2, 1)) > 0
        if (m && !masked) { t0 = t; masked = 1 }
        else if (!m && masked) { sum += int((t - t0) / p); masked = 0 } }
      END { if (masked) sum += int((t - t0) / p); print sum + 0 }' "$dir/port.log")
    if [ -n "$raised" ] && [ $((raised - eois)) -ge 0 ] && [ $((raised - eois)) -le $((unended + folded)) ]; then zr_pass
    else zr_fail "$name: $raised interrupts raised, $eois ended in the log ($unended + $folded may fold)"; fi
    printf '%s: %s ticks, %s late, %s\n' "$name" "$raised" "$late" \
      "$(tr -d '\n' < "$dir/stats.json" | sed 's/.*"lateness_ns": \({[^}]*}\).*/lateness ns \1/')"
  else
    zr_fail "$name: ZOTREL_STATS wrote nothing"
  fi
}

# /T1 at 2.4576 MHz, IRQ 0 unmasked before: 2457 = 0x0999 counts; ends unmasked, so the
# machine's own handler ends any interrupt of the still running counter until teardown
run_timer t1-unmasked 1.5 -- /T1
zr_expect_rc "/T1: exit code after SIGTERM" 0 "$d"
check_run "/T1" "$d" \
  "in 0a 00 | in 02 00 | in 02 00 | out 02 01 | out 77 36 | out 71 99 | out 71 09 | in 02 01 | out 02 00" \
  "out 40 00 | out 32 27 | in 02 00 | out 02 01 | in 02 01 | out 02 00" \
  "out 00 20" 1

# /T (10 ms) at 1.9968 MHz, IRQ 0 masked before and other bits set: 19968 = 0x4E00 counts;
# the other mask bits are kept, the slave's is read and never written, IRQ 0 ends masked
run_timer t10-masked 2.5 ZOTREL_TIMER_CLOCK=1.9968 ZOTREL_PIC_MASKS=A5:81 -- /T
zr_expect_rc "/T masked: exit code after SIGTERM" 0 "$d"
check_run "/T masked" "$d" \
  "in 0a a5 | in 02 81 | in 02 81 | out 02 81 | out 77 36 | out 71 00 | out 71 4e | in 02 81 | out 02 80" \
  "out 40 00 | out 32 27 | in 02 80 | out 02 81 | in 02 81 | out 02 81" \
  "" 3

# a save that fails (ZOTREL.DAT on a full device) exits with code 1: no idle levels, and the
# timer is still stopped by its exit handler
d=$(zr_dir save-fails)
zr_start_table "$d/table.dat"
ln -s /dev/full "$d/ZOTREL.DAT"
zr_run "$d" "ms:300 F10" /T1 table.dat
zr_expect_rc "failed save: exit code" 1 "$d"
zr_accesses "$d/port.log" > "$d/accesses"
# ticks go on until IRQ 0 is masked (also between the exit handler's read of the mask and its
# write); after the write at most the one tick already delivered when it was logged, whose
# end the write waits for
tail_stop=$(grep -v -e '^out 00 20$' -e '^in 40 ' -e '^out 40 ' -e '^out 32 ' "$d/accesses" | tail -n 4 | paste -sd'|' | sed 's/|/ | /g')
zr_expect_eq "failed save: the mask put back last" "in 02 00 | out 02 01 | in 02 01 | out 02 00" "$tail_stop"
masked=$(grep -n '^out 02 01$' "$d/accesses" | tail -n 1 | cut -d: -f1)
late=$(sed -n "$((${masked:-0} + 1)),\$p" "$d/accesses" | grep -c -e '^in 40 ' -e '^out 40 ' -e '^out 32 ' || true)
if [ "$late" -le 3 ]; then zr_pass; else zr_fail "failed save: $late tick accesses once IRQ 0 was masked"; fi
zr_expect_eq "failed save: no idle level written" "" "$(grep '^out 40 00$' "$d/accesses")"

zr_finish
