# Mistakes are not taken in silence: a ZOTREL_* name the program does not know is told of with
# the nearest one it knows; a headless run, as from cron or a service, says on standard error
# what it plays when it starts and how it ended when it stops.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"

readme=$(cd "$(dirname "$0")/../.." && pwd)/README.md
quiet_help() {  # dir, assignments...: zotrel /? with them; standard error in dir/stderr
  local d=$1; shift
  zr_rc=0
  (cd "$d" && exec env ZOTREL_DISPLAY=none "$@" timeout -k 1 10 "$ZOTREL_BIN" /? < /dev/null > stdout 2> stderr) || zr_rc=$?
}

# ---- a name that is none of the program's: one line naming the nearest, and the run goes on --
# the name set | the nearest named
while IFS='|' read -r name nearest; do
  d=$(zr_dir "typo-$name")
  quiet_help "$d" "$name=x"
  zr_expect_eq "$name: the help still runs" 0 "$zr_rc"
  zr_expect_eq "$name: one warning" "zotrel: $name is not a setting of ZOTREL (the nearest is $nearest): it is passed over" \
    "$(cat "$d/stderr")"
done <<'CASES'
ZOTREL_VDC|ZOTREL_VCD
ZOTREL_DISPLY|ZOTREL_DISPLAY
ZOTREL_TRIGER|ZOTREL_TRIGGER
ZOTREL_PARPOT|ZOTREL_PARPORT
ZOTREL_scale|ZOTREL_SCALE
ZOTREL_SCPI_IDEL|ZOTREL_SCPI_IDLE
ZOTREL_TIMER_CPUS|ZOTREL_TIMER_CPU
ZOTREL_|ZOTREL_VCD
CASES

# two of them: a line each; a control character in the name is shown escaped
d=$(zr_dir typo-two)
quiet_help "$d" ZOTREL_VDC=1 $'ZOTREL_GPIO\e=2'
zr_expect_eq "two unknown names: a line each" 2 "$(grep -c 'is not a setting of ZOTREL' "$d/stderr")"
zr_expect_eq "a control character in the name is escaped" 1 "$(grep -cF 'ZOTREL_GPIO\x1b is not a setting' "$d/stderr")"

# every name of the README's Environment table is one the program knows (a value it refuses is
# refused for its value, never warned of as unknown), and so are the project's own scripts' names
names=$(sed -n '/^## Environment/,/^## /p' "$readme" | sed -n 's/^| `\(ZOTREL_[A-Z_0-9]*\)`.*/\1/p')
zr_expect_eq "the README's table has its names" 1 "$([ "$(printf '%s\n' "$names" | wc -l)" -ge 20 ] && echo 1)"
for name in $names ZOTREL_BIN ZOTREL_TESTLIB ZOTREL_FIXTURES ZOTREL_BUILD; do
  d=$(zr_dir "known-$name")
  quiet_help "$d" "$name=@"
  zr_expect_eq "$name: not unknown" "" "$(grep 'is not a setting of ZOTREL' "$d/stderr")"
done

# ---- headless, as cron starts it: the start line and the end line in the one log -------------
# mode | signal | arguments
for c in "timer|TERM|/T1 pattern.dat" "loop|HUP|pattern.dat" "timer-usr1|USR1|/T2"; do
  IFS='|' read -r what sig args <<< "$c"
  d=$(zr_dir "headless-$what")
  zr_table "$d/pattern.dat" 2 "3 3" "0 1"
  read -r -a argv <<< "$args"
  (cd "$d" && exec setsid env ZOTREL_DISPLAY=none ZOTREL_VCD=out.vcd ZOTREL_STATS=stats.json "$ZOTREL_BIN" "${argv[@]}" \
     < /dev/null > log 2>&1) &
  pid=$!
  for _ in $(seq 100); do grep -q '^zotrel: playing ' "$d/log" 2> /dev/null && break; sleep 0.1; done
  sleep 0.3
  kill -"$sig" "$pid"
  rc=0; wait "$pid" || rc=$?
  case $sig in USR1) zr_expect_eq "$what: dies by SIGUSR1" $((128 + 10)) "$rc" ;; *) zr_expect_eq "$what: exit code" 0 "$rc" ;; esac
  case $args in
    /T1*) mode="/T 0.9998 ms" ;;
    /T2*) mode="/T 1.9999 ms" ;;
    *) mode="the software loop (a tick each editor-loop pass)" ;;
  esac
  case $args in
    *pattern.dat) playing="$d/pattern.dat" ;;
    *) playing="the start table (no data file)" ;;
  esac
  zr_expect_eq "$what: the start line" \
    "zotrel: playing $playing, $mode; lines: none; recordings: VCD out.vcd, statistics stats.json at the end; stop it with kill -TERM $pid (or SIGHUP)" \
    "$(grep '^zotrel: playing ' "$d/log")"
  ticks=$(sed -n 's/.*"ticks": *\([0-9]*\).*/\1/p' "$d/stats.json" | head -n 1)
  lost=$(sed -n 's/.*"lost_ticks": *\([0-9]*\).*/\1/p' "$d/stats.json" | head -n 1)
  case $args in
    /T*) ended="zotrel: stopped by SIG$sig after $ticks ticks, $lost lost" ;;
    *) ended="zotrel: stopped by SIG$sig after $ticks ticks" ;;
  esac
  zr_expect_eq "$what: some ticks played" 1 "$([ "${ticks:-0}" -gt 0 ] && echo 1)"
  zr_expect_eq "$what: the end line, its figures those of the statistics" "$ended" "$(tail -n 1 "$d/log")"
  zr_expect_eq "$what: one start line and one end line" "1 1" \
    "$(grep -c '^zotrel: playing ' "$d/log") $(grep -c '^zotrel: stopped by ' "$d/log")"
done

# armed for the bus: the start line says so, and names where *TRG comes from
d=$(zr_dir headless-armed)
(cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_TRIGGER=bus ZOTREL_BURST=3 ZOTREL_SCPI="unix:$d/z.sock" \
   "$ZOTREL_BIN" /T1 < /dev/null > stdout 2> stderr) &
pid=$!
for _ in $(seq 100); do grep -q '^zotrel: playing ' "$d/stderr" 2> /dev/null && break; sleep 0.1; done
kill -TERM "$pid"; wait "$pid"
zr_expect_eq "armed: the start line" \
  "zotrel: playing the start table (no data file), /T 0.9998 ms; lines: none; recordings: none; armed: a run of 3 cycles on each bus trigger (*TRG); remote control at unix:$d/z.sock; stop it with kill -TERM $pid (or SIGHUP)" \
  "$(grep '^zotrel: playing ' "$d/stderr")"
zr_expect_eq "armed: the end line counts the runs" 1 "$(grep -cE '^zotrel: stopped by SIGTERM after [0-9]+ ticks, [0-9]+ lost, 0 runs played$' "$d/stderr")"

# a key script drives the run: it is no service, and says nothing of the kind
d=$(zr_dir scripted)
zr_table "$d/pattern.dat" 2 "3 3" "0 1"
zr_run "$d" "wait:5 S-F10" /T1 pattern.dat
zr_expect_rc "scripted: exit code" 0 "$d"
zr_expect_eq "scripted: no start or end line" "" "$(cat "$d/stderr")"

zr_finish
