# f10 saves ZOTREL.DAT in the cwd and quits, SHIFT-f10 quits without touching it, SIGTERM and
# SIGHUP quit as SHIFT-f10 does; every orderly quit leaves 0x00 on 0x40 and 0x27 on 0x32,
# exit code 0, and no port is touched by a tick after the idle levels.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"

F=$ZOTREL_FIXTURES/cli
zr_start_table "$zr_root/start.dat"

# idle_levels NAME DIR: the last writes are the idle levels, and no tick follows them
idle_levels() {
  local log=$2/port.log
  zr_expect_eq "$1: last write to 0x40" 00 "$(zr_last_out "$log" 40)"
  zr_expect_eq "$1: last write to 0x32" 27 "$(zr_last_out "$log" 32)"
  local after
  after=$(zr_accesses "$log" | awk '$1 == "out" && $2 == "40" && $3 == "00" { n = NR } { line[NR] = $0 }
          END { for (i = n + 1; i <= NR; i++) print line[i] }' | grep -c ' 40 ' || true)
  zr_expect_eq "$1: port 0x40 accesses after the idle level" 0 "$after"
}

for mode in loop timer; do
  args=(); [ $mode = timer ] && args=(/T1)

  d=$(zr_dir f10-$mode)
  zr_run "$d" "Right PageUp F10" "${args[@]}"
  zr_expect_rc "f10 $mode: exit code" 0 "$d"
  idle_levels "f10 $mode" "$d"
  # the start table with ch1 entry 1 stepped once: held 1, saved as 2
  sed 's/^1\t1\t;1\r$/2\t1\t;1\r/' "$zr_root/start.dat" > "$d/expected"
  zr_expect_file "f10 $mode: ZOTREL.DAT in the cwd" "$d/expected" "$d/ZOTREL.DAT"

  d=$(zr_dir shift-f10-$mode)
  cp "$F/a.dat" "$d/ZOTREL.DAT"; touch -d '2001-02-03 04:05:06' "$d/ZOTREL.DAT"
  zr_run "$d" "Right PageUp S-F10" "${args[@]}"
  zr_expect_rc "shift-f10 $mode: exit code" 0 "$d"
  idle_levels "shift-f10 $mode" "$d"
  zr_expect_file "shift-f10 $mode: ZOTREL.DAT unchanged" "$F/a.dat" "$d/ZOTREL.DAT"
  zr_expect_eq "shift-f10 $mode: ZOTREL.DAT not rewritten" "2001-02-03 04:05:06" \
    "$(date -r "$d/ZOTREL.DAT" '+%Y-%m-%d %H:%M:%S')"

  # f10 and SHIFT-f10 while the data= field is open are swallowed; ESC closes it
  d=$(zr_dir field-open-$mode)
  zr_run "$d" "5 F10 S-F10 wait:20 Escape S-F10" "${args[@]}"
  zr_expect_rc "field open $mode: exit code" 0 "$d"
  zr_expect_eq "field open $mode: no ZOTREL.DAT written" no "$([ -e "$d/ZOTREL.DAT" ] && echo yes || echo no)"
  idle_levels "field open $mode" "$d"
done

# SIGTERM and SIGHUP: orderly quit without saving
for sig in TERM HUP; do
  for mode in loop timer; do
    args=(); [ $mode = timer ] && args=(/T0.5)
    d=$(zr_dir sig$sig-$mode)
    zr_start "$d" "${args[@]}"
    sleep 1
    kill -$sig $zr_pid
    zr_rc=0; wait $zr_pid || zr_rc=$?
    zr_expect_rc "SIG$sig $mode: exit code" 0 "$d"
    idle_levels "SIG$sig $mode" "$d"
    zr_expect_eq "SIG$sig $mode: no ZOTREL.DAT written" no "$([ -e "$d/ZOTREL.DAT" ] && echo yes || echo no)"
  done
done

# timer mode start-up: the timer is programmed before the first tick touches a port, and at
# exit the IRQ 0 mask is put back after the idle levels
d=$(zr_dir timer-order)
zr_run "$d" "wait:5 S-F10" /T
zr_accesses "$d/port.log" > "$d/accesses"
first71=$(grep -n '^out 71 ' "$d/accesses" | head -n 1 | cut -d: -f1)
first40=$(grep -n ' 40 ' "$d/accesses" | head -n 1 | cut -d: -f1)
if [ -n "$first71" ] && [ -n "$first40" ] && [ "$first71" -lt "$first40" ]; then zr_pass
else zr_fail "timer order: counter 0 (line ${first71:-none}) not programmed before the first tick (line ${first40:-none})"; fi
idle40=$(grep -n '^out 40 00$' "$d/accesses" | tail -n 1 | cut -d: -f1)
lastMask=$(grep -n '^out 02 ' "$d/accesses" | tail -n 1 | cut -d: -f1)
if [ -n "$idle40" ] && [ -n "$lastMask" ] && [ "$lastMask" -gt "$idle40" ]; then zr_pass
else zr_fail "timer order: the IRQ 0 mask (line ${lastMask:-none}) not restored after the idle levels (line ${idle40:-none})"; fi

zr_finish
