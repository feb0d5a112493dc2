# A line sink that cannot be opened ends start-up before anything else happens: one line on
# standard error naming the variable, the device and the reason, exit code 1, nothing printed,
# no port log begun. Real kernel objects stand in for the wrong devices (no hardware needed).
source "$ZOTREL_TESTLIB/zotrel.sh"
zr_start_table "$zr_root/start.dat"

while IFS='|' read -r setting message; do
  d=$(zr_dir refusal)
  zr_rc=0
  (cd "$d" && env ZOTREL_DISPLAY=none ZOTREL_PORTLOG="$d/port.log" "$setting" \
     timeout -k 5 30 "$ZOTREL_BIN" /T1 "$zr_root/start.dat" > stdout 2> stderr) || zr_rc=$?
  zr_expect_rc "$setting: exit code" 1 "$d"
  zr_expect_eq "$setting: the message" "zotrel: $message" "$(cat "$d/stderr")"
  zr_expect_eq "$setting: nothing printed" 0 "$(wc -c < "$d/stdout")"
  zr_expect_eq "$setting: no port log" no "$([ -e "$d/port.log" ] && echo yes || echo no)"
done <<'CASES'
ZOTREL_SERIAL=/nonexistent/ttyUSB0|ZOTREL_SERIAL: /nonexistent/ttyUSB0: No such file or directory
ZOTREL_SERIAL=/dev/null|ZOTREL_SERIAL: /dev/null: Inappropriate ioctl for device (not a serial port with modem-control lines)
ZOTREL_SERIAL=/dev/ptmx|ZOTREL_SERIAL: /dev/ptmx: Inappropriate ioctl for device (not a serial port with modem-control lines)
ZOTREL_PARPORT=/dev/null|ZOTREL_PARPORT: /dev/null: Inappropriate ioctl for device (not a ppdev parallel port)
ZOTREL_GPIO=/dev/null:17=d0|ZOTREL_GPIO: /dev/null: Inappropriate ioctl for device (not a GPIO character device)
ZOTREL_GPIO=/dev/gpiochip0:17=d0,17=rts|ZOTREL_GPIO: /dev/gpiochip0:17=d0,17=rts: offset 17 given twice (want /dev/gpiochipN:OFFSET=LINE,... with LINE one of d0..d7, rts, dtr, trig)
ZOTREL_GPIO=/dev/gpiochip0|ZOTREL_GPIO: /dev/gpiochip0: no chip device before ':' (want /dev/gpiochipN:OFFSET=LINE,... with LINE one of d0..d7, rts, dtr, trig)
ZOTREL_VCD=/nonexistent/run.vcd|ZOTREL_VCD: /nonexistent/run.vcd: No such file or directory
CASES

# the port log's own refusal
d=$(zr_dir portlog)
zr_rc=0
(cd "$d" && env ZOTREL_DISPLAY=none ZOTREL_PORTLOG=/nonexistent/port.log \
   timeout -k 5 30 "$ZOTREL_BIN" "$zr_root/start.dat" > stdout 2> stderr) || zr_rc=$?
zr_expect_rc "ZOTREL_PORTLOG: exit code" 1 "$d"
zr_expect_eq "ZOTREL_PORTLOG: the message" "zotrel: ZOTREL_PORTLOG: /nonexistent/port.log: No such file or directory" \
  "$(cat "$d/stderr")"
# refused after the recordings and the statistics were opened (the remote socket is another
# program's): the files made are gone, the files that were there are as they were
d=$(zr_dir late-refusal)
/usr/bin/python3 - "$d/busy.sock" "$d/ready" <<'PY' &
import socket, sys, time
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(4)
open(sys.argv[2], "w").close()
time.sleep(20)
PY
holder=$!
for _ in $(seq 1 250); do [ -e "$d/ready" ] && break; sleep 0.02; done
for kind in new old; do
  rm -f "$d"/rec.*
  if [ $kind = old ]; then
    for f in stats vcd log; do printf 'an older %s\n' "$f" > "$d/rec.$f"; done
    touch -d '2001-02-03 04:05:06' "$d"/rec.*
  fi
  before=$(cd "$d" && shopt -s nullglob && for f in rec.*; do printf '%s %s %s\n' "$f" "$(stat -c %Y "$f")" "$(cat "$f")"; done)
  zr_rc=0
  (cd "$d" && env ZOTREL_DISPLAY=none ZOTREL_STATS=rec.stats ZOTREL_VCD=rec.vcd ZOTREL_PORTLOG=rec.log \
     ZOTREL_SCPI="unix:$d/busy.sock" timeout -k 5 30 "$ZOTREL_BIN" "$zr_root/start.dat" > stdout 2> stderr) || zr_rc=$?
  zr_expect_rc "refused late, $kind files: exit code" 1 "$d"
  after=$(cd "$d" && shopt -s nullglob && for f in rec.*; do [ -e "$f" ] && printf '%s %s %s\n' "$f" "$(stat -c %Y "$f")" "$(cat "$f")"; done)
  zr_expect_eq "refused late, $kind files: left as they were" "$before" "$after"
done
kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null
zr_finish
