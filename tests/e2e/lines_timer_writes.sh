# The timer thread never writes a file: with the VCD and the port log recording /T1 and /T0.1,
# strace -f sees every write of the process; the timer thread (named zotrel-timer) makes none
# but to an eventfd (a wake of the recorder's thread, or a signal's of the main flow, that
# never blocks), while the recorders' threads write both files and the log has the ticks.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"

if ! command -v strace > /dev/null; then
  echo "skipped: no strace"
  zr_finish
fi
# AddressSanitizer's runtime writes a pipe of its own to probe memory, from whatever thread it
# runs on, and its leak check does not work under ptrace: what the trace would hold is not ours
if grep -q -a __asan_init "$ZOTREL_BIN"; then
  echo "skipped: an AddressSanitizer build"
  zr_finish
fi

# tid_named PID NAME: the task of PID whose name is NAME
tid_named() {
  local t
  for t in /proc/"$1"/task/*; do
    [ "$(cat "$t/comm" 2> /dev/null)" = "$2" ] && { basename "$t"; return; }
  done
}

for period in 1 0.1; do
  d=$(zr_dir "T$period")
  zr_start_table "$d/table.dat"
  (cd "$d" && exec strace -f -qq -y -o "$d/trace" -e trace=write,pwrite64,writev,pwritev,pwritev2,futex \
     env ZOTREL_DISPLAY=none ZOTREL_VCD="$d/run.vcd" ZOTREL_PORTLOG="$d/port.log" \
     "$ZOTREL_BIN" "/T$period" table.dat < /dev/null > "$d/stdout" 2> "$d/stderr") &
  pid=$!
  child=""; timer=""; vcd=""; portlog=""
  for _ in $(seq 1 200); do   # up to 20 s for a loaded machine to start the threads
    [ -n "$child" ] || child=$(pgrep -P $pid)
    if [ -n "$child" ]; then
      timer=$(tid_named "$child" zotrel-timer)
      vcd=$(tid_named "$child" zotrel-vcd)
      portlog=$(tid_named "$child" zotrel-portlog)
    fi
    [ -n "$timer" ] && [ -n "$vcd" ] && [ -n "$portlog" ] && break
    sleep 0.1
  done
  # a couple of seconds of ticks, their accesses recorded by the threads as they come
  for _ in $(seq 1 200); do
    n=$(grep -c '^[0-9]* out 40 ' "$d/port.log" 2> /dev/null || true)
    [ "${n:-0}" -gt 1000 ] && break
    sleep 0.1
  done
  sleep 1
  kill -TERM "${child:-$pid}" 2> /dev/null
  zr_rc=0
  wait $pid || zr_rc=$?
  zr_expect_rc "/T$period under strace: exit code" 0 "$d"
  zr_expect_eq "/T$period: the timer thread and both recorders' threads were found" yes \
    "$([ -n "$timer" ] && [ -n "$vcd" ] && [ -n "$portlog" ] && echo yes || echo no)"
  [ -n "$timer" ] || continue

  # the trace follows the timer thread (its sleeps until the next tick), and sees the file writes
  zr_expect_eq "/T$period: the timer thread's sleeps in the trace" yes \
    "$(grep -q "^$timer  *futex(.*FUTEX_WAIT_BITSET" "$d/trace" && echo yes || echo no)"
  zr_expect_eq "/T$period: the port log's thread writes the port log" yes \
    "$(grep -q "^$portlog  *write(.*<$d/port.log>" "$d/trace" && echo yes || echo no)"
  zr_expect_eq "/T$period: the VCD's thread writes the VCD" yes \
    "$(grep -q "^$vcd  *write(.*<$d/run.vcd>" "$d/trace" && echo yes || echo no)"
  ticks=$(grep -c '^[0-9]* out 40 ' "$d/port.log" || true)
  zr_expect_eq "/T$period: the ticks are in the port log (more than 1000: $ticks)" yes \
    "$([ "$ticks" -gt 1000 ] && echo yes || echo no)"

  writes=$(grep -E "^$timer +(write|pwrite64|writev|pwritev2?)\(" "$d/trace" | grep -v '^[0-9]* *[a-z0-9]*([0-9]*<anon_inode:\[eventfd\]>' | cut -c1-160)
  zr_expect_eq "/T$period: writes of the timer thread to anything but an eventfd" "" "$writes"
done

zr_finish
