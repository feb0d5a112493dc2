# A recording into a reader that stops (a FIFO held open and never read, as by a pager left
# alone) never holds the lines, the main flow or the exit: the other recording, a plain file,
# goes on growing; SIGTERM (or S-F10) ends the run with exit code 0; the stalled recording is
# cut at exit with a message, and what its reader did get ends with a whole line. What the
# stalled one dropped is counted, told at exit and in the statistics alike (and in the software
# loop, whose recording fills its ring at once, it is never nothing).
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh" || exit 1

# zr_ended PID SECONDS: true once PID has ended, false if it still runs after SECONDS
zr_ended() {
  local i
  for i in $(seq 1 $(( $2 * 20 ))); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.05; done
  ! kill -0 "$1" 2>/dev/null
}

# grows FILE SECONDS: true once FILE has grown beyond its size now, within SECONDS
grows() {
  local before i
  before=$(stat -c %s "$1" 2>/dev/null || echo 0)
  for i in $(seq 1 $(( $2 * 10 ))); do
    [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -gt "$before" ] && return 0
    sleep 0.1
  done
  return 1
}

# drain FD: what the FIFO open on FD holds, without waiting for more
drain() {
  python3 - "$1" <<'PY'
import os, sys
fd = int(sys.argv[1])
os.set_blocking(fd, False)
out = sys.stdout.buffer
while True:
    try:
        data = os.read(fd, 1 << 16)
    except BlockingIOError:
        break
    if not data:
        break
    out.write(data)
PY
}

# name | the stalled variable | its value | the file recording | arguments | how it ends
while IFS='|' read -r name stalled value other args ending; do
  d=$(zr_dir "$name")
  mkfifo "$d/stalled.fifo"
  exec 3<> "$d/stalled.fifo"   # a reader that is there and never reads
  python3 -c 'import fcntl; fcntl.fcntl(3, fcntl.F_SETPIPE_SZ, 4096)'   # full at once
  keyvar=()
  if [ "$ending" = S-F10 ]; then
    printf 'ms:5000 S-F10\n' > "$d/keys"
    keyvar=(ZOTREL_KEYS="$d/keys")
  fi
  file=$d/other.rec
  if [ "$value" = - ]; then
    (cd "$d" && exec env ZOTREL_DISPLAY=none "${keyvar[@]}" ZOTREL_STATS="$d/stats.json" "$stalled=-" "$other=$file" "$ZOTREL_BIN" $args \
       < /dev/null > "$d/stalled.fifo" 2> "$d/stderr") &
  else
    (cd "$d" && exec env ZOTREL_DISPLAY=none "${keyvar[@]}" ZOTREL_STATS="$d/stats.json" "$stalled=$d/stalled.fifo" "$other=$file" "$ZOTREL_BIN" $args \
       < /dev/null > "$d/stdout" 2> "$d/stderr") &
  fi
  pid=$!
  # the FIFO fills at once; the lines go on long after it (the file grows, and grows again)
  for round in 1 2 3; do
    sleep 0.5
    if grows "$file" 20; then zr_pass; else zr_fail "$name: the lines stopped (round $round): $other did not grow"; break; fi
  done
  [ "$ending" = TERM ] && kill -TERM "$pid"
  if zr_ended "$pid" 10; then zr_pass; else zr_fail "$name: still running 10 s after the $ending"; kill -KILL "$pid"; fi
  rc=0; wait "$pid" || rc=$?
  zr_expect_eq "$name: exit code" 0 "$rc"
  shown=$value; [ "$value" = fifo ] && shown=$d/stalled.fifo
  zr_expect_eq "$name: the cut told" 1 \
    "$(grep -cF "$stalled $shown: not taken within a second at exit; the recording was cut at its last whole line, " "$d/stderr")"
  told=$(sed -n 's/.* \([0-9][0-9]*\) \(line changes\|port accesses\) dropped: the recording fell behind$/\1/p' "$d/stderr" | tail -n 1)
  zr_expect_eq "$name: the drops in the statistics as told" "\"recording_drops\": ${told:-0}," \
    "$(grep -o '"recording_drops": [0-9]*,' "$d/stats.json")"
  if [ -z "$args" ]; then [ "${told:-0}" -gt 0 ] && zr_pass || zr_fail "$name: the software loop dropped nothing: $(cat "$d/stderr")"; fi
  drain 3 > "$d/got"
  exec 3<&-
  [ -s "$d/got" ] && zr_pass || zr_fail "$name: the reader got nothing at all"
  zr_expect_eq "$name: what the reader got ends with a whole line" "0a" "$(tail -c 1 "$d/got" | od -An -tx1 | tr -d ' ')"
  if [ "$stalled" = ZOTREL_PORTLOG ]; then
    zr_expect_eq "$name: every line whole" 0 "$(grep -cvE '^[0-9]+ (in|out) [0-9a-f]{2} [0-9a-f]{2}$' "$d/got")"
  else
    zr_expect_eq "$name: every change line whole" 0 "$(grep -vE '^\$' "$d/got" | grep -cvE '^(#[0-9]+|[01][a-hrtyAB])$')"
  fi
done <<'CASES'
portlog - software loop|ZOTREL_PORTLOG|-|ZOTREL_VCD||TERM
vcd - software loop|ZOTREL_VCD|-|ZOTREL_PORTLOG||TERM
vcd - timer|ZOTREL_VCD|-|ZOTREL_PORTLOG|/T0.1|TERM
portlog - timer|ZOTREL_PORTLOG|-|ZOTREL_VCD|/T0.1|TERM
vcd - timer, S-F10|ZOTREL_VCD|-|ZOTREL_PORTLOG|/T0.1|S-F10
portlog FIFO software loop|ZOTREL_PORTLOG|fifo|ZOTREL_VCD||TERM
vcd FIFO timer|ZOTREL_VCD|fifo|ZOTREL_PORTLOG|/T0.1|TERM
CASES
zr_finish
