# Runs for a user without a script: ZOTREL_TRIGGER and ZOTREL_BURST. A bad value stops start-up
# with one line naming the variable; a count alone plays bursts of that many cycles, armed
# again after each; a trigger that never comes holds the idle levels.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"

refused() {  # what, needle, assignments...
  local what=$1 needle=$2 d
  shift 2
  d=$(zr_dir refused)
  zr_rc=0
  (cd "$d" && env -u DISPLAY -u WAYLAND_DISPLAY ZOTREL_DISPLAY=none "$@" timeout -k 1 10 "$ZOTREL_BIN" </dev/null >stdout 2>stderr) || zr_rc=$?
  local lines err
  lines=$(wc -l <"$d/stderr"); err=$(cat "$d/stderr")
  if [[ $zr_rc -ne 1 || -s $d/stdout || $lines -ne 1 || $err != *"$needle"* ]]; then
    zr_fail "$what: exit $zr_rc, stderr ($lines lines) [$err]; wanted exit 1, one line with [$needle]"
  else
    zr_pass
  fi
}

refused "empty trigger" "ZOTREL_TRIGGER is set but empty" ZOTREL_TRIGGER=
refused "unknown source" 'ZOTREL_TRIGGER="ext": must be bus, dcd, cts, dsr, ri or gpio' ZOTREL_TRIGGER=ext
refused "unknown slope" 'ZOTREL_TRIGGER="bus:up"' ZOTREL_TRIGGER=bus:up
refused "modem input without a port" 'ZOTREL_TRIGGER="dcd": a modem input of the serial port needs ZOTREL_SERIAL' ZOTREL_TRIGGER=dcd
refused "ri:fall without a port" 'needs ZOTREL_SERIAL' ZOTREL_TRIGGER=ri:fall
refused "gpio without ZOTREL_GPIO" 'ZOTREL_TRIGGER="gpio": no line of ZOTREL_GPIO is wired as trig' ZOTREL_TRIGGER=gpio
refused "gpio without a trig line" 'no line of ZOTREL_GPIO is wired as trig' ZOTREL_TRIGGER=gpio:both ZOTREL_GPIO=/dev/gpiochip0:17=d0
refused "bus without an endpoint" 'ZOTREL_TRIGGER="bus": nothing can send the bus trigger: *TRG comes from a remote client, and ZOTREL_SCPI names no endpoint' ZOTREL_TRIGGER=bus
refused "bus:both without an endpoint" 'ZOTREL_TRIGGER="bus:both": nothing can send the bus trigger' ZOTREL_TRIGGER=bus:both ZOTREL_BURST=3
for n in "" 0 -1 2147483648 abc 3x 99999999999; do
  refused "burst [$n]" "ZOTREL_BURST" ZOTREL_BURST="$n"
done

# ch1: d = 0, 2, 1, mark; ch2: d = 1, 1, mark: a cycle of 3 ticks
table() { zr_table "$1" 1 "1 1" "0 1" "2 1" "1 0" "0 1"; }

# bursts FILE: the D4 turns of each burst, one number a line. A burst is a stretch with D5 high
# (the sequencer holds D5..D7 high; the idle byte 0x00 has them low); the D4 change that comes
# with the idle byte is the idle level, not a turn.
bursts() {
  awk 'function block() {
         if (ne == "" && nf == "") return
         newf = nf == "" ? f : nf; newe = ne == "" ? e : ne
         if (newf == 1 && f == 0) turns = 0          # a burst begins
         if (newf == 1 && newe != e) turns++         # a D4 turn while the sequencer drives
         if (newf == 0 && f == 1) print turns        # the idle byte ends it
         f = newf; e = newe; ne = ""; nf = ""
       }
       BEGIN { f = 0; e = 0 }
       /^\$enddefinitions/ { body = 1; next }
       !body || /^\$/ { next }
       /^#/ { block(); next }
       /^[01]e$/ { ne = substr($0, 1, 1) + 0 }
       /^[01]f$/ { nf = substr($0, 1, 1) + 0 }
       END { block() }' "$1" | sed '$d'  # the last burst is the one shutdown cut short
}

for mode in "/T1" ""; do
  d=$(zr_dir "burst${mode#/}")
  table "$d/table.dat"
  (cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_BURST=2 ZOTREL_VCD="$d/run.vcd" ZOTREL_STATS="$d/stats.json" \
     "$ZOTREL_BIN" $mode table.dat > stdout 2> stderr) &
  pid=$!
  sleep 0.5
  kill -TERM $pid
  zr_rc=0; wait $pid || zr_rc=$?
  zr_expect_rc "ZOTREL_BURST=2 ${mode:-loop}: exit code" 0 "$d"
  bursts "$d/run.vcd" > "$d/bursts"
  n=$(wc -l < "$d/bursts")
  zr_expect_eq "ZOTREL_BURST=2 ${mode:-loop}: several bursts ($n)" yes "$([ "$n" -ge 3 ] && echo yes || echo no)"
  #editor-loop ticks come faster than the recording's microseconds: there only the timer's are told apart
  [ -n "$mode" ] && zr_expect_eq "ZOTREL_BURST=2 $mode: every burst two cycles" "" "$(grep -vx 2 "$d/bursts" | sort -u | tr '\n' ' ')"
  runs=$(sed -n 's/.*"runs": *\([0-9]*\).*/\1/p' "$d/stats.json")
  zr_expect_eq "ZOTREL_BURST=2 ${mode:-loop}: stats runs at least the bursts seen" yes \
    "$([ "${runs:-0}" -ge "$n" ] && echo yes || echo no)"
done

# armed for a *TRG that never comes: the idle levels from the start, no tick reaches the lines
d=$(zr_dir armed)
table "$d/table.dat"
(cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_TRIGGER=bus ZOTREL_SCPI="unix:$d/zotrel.sock" ZOTREL_VCD="$d/run.vcd" ZOTREL_PORTLOG="$d/port.log" \
   "$ZOTREL_BIN" /T1 table.dat > stdout 2> stderr) &
pid=$!
sleep 0.4
kill -TERM $pid
zr_rc=0; wait $pid || zr_rc=$?
zr_expect_rc "armed: exit code" 0 "$d"
zr_expect_eq "armed: D5 never high" "" "$(grep -x '1f' "$d/run.vcd")"
zr_expect_eq "armed: RTS and DTR asserted, the idle levels" "1r 1t" "$(sed -n '/^#/,$p' "$d/run.vcd" | grep -E '^[01][rt]$' | tail -n 2 | sort | tr '\n' ' ' | sed 's/ $//')"
zr_expect_eq "armed: no tick wrote the printer port, only shutdown" "00" "$(zr_outs "$d/port.log" 40 | tr '\n' ' ' | sed 's/ $//')"

zr_finish
