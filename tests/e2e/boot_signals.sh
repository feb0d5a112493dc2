#!/usr/bin/env bash
# Signals: SIGTERM and SIGHUP quit in order (idle levels written, exit 0, ZOTREL.DAT alone);
# SIGINT is the break and the program goes on; a crash signal ends it with that signal.
# Headless without a key script, zotrel plays its table until told to stop.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
bin=$ZOTREL_BIN
work=$(zr_dir work)
pid=
zr_at_exit '[[ -n $pid ]] && kill -KILL $pid 2>/dev/null'
cd "$work" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# a slow table, so that the lines change seldom
zr_table slow.dat 9999 "9999 9999" "0 0"

start() {  # arguments for zotrel; waits until the banner is out (the signals are set up by then)
  rm -f ports.log out.txt
  local log=()
  [[ $1 == /T* ]] && log=(ZOTREL_PORTLOG=ports.log)  # the software loop writes the ports millions of times a second
  env -u DISPLAY -u WAYLAND_DISPLAY ZOTREL_DISPLAY=none "${log[@]}" \
    "$bin" "$@" </dev/null >out.txt 2>err.txt &
  pid=$!
  for _ in $(seq 1 100); do
    [[ -s out.txt ]] && break
    sleep 0.1
  done
  sleep 0.3
}

finish() {  # waits for the exit; sets rc
  for _ in $(seq 1 100); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 $pid 2>/dev/null; then
    fail "still running after the signal"
    kill -KILL $pid
  fi
  wait $pid
  rc=$?
  pid=
}

idleLevelsLast() {
  local last
  last=$(grep -E ' out (40|32) ' ports.log | tail -n2 | awk '{print $3, $4}' | tr '\n' ' ')
  [[ ${last,,} == "40 00 32 27 " ]] || fail "$1: last port writes [$last], wanted 40 00 then 32 27"
}

for sig in TERM HUP; do
  start /T20 slow.dat
  kill -$sig $pid
  finish
  [[ $rc -eq 0 ]] || fail "SIG$sig, timer mode: exit $rc; stderr: $(cat err.txt)"
  idleLevelsLast "SIG$sig, timer mode"
done

start slow.dat  # software loop, no port log worth keeping: a quick check of the exit only
kill -TERM $pid
finish
[[ $rc -eq 0 ]] || fail "SIGTERM, software loop: exit $rc; stderr: $(cat err.txt)"
[[ -e ZOTREL.DAT ]] && fail "a quit by signal wrote ZOTREL.DAT"

start /T20 slow.dat
kill -INT $pid
sleep 0.5
if kill -0 $pid 2>/dev/null; then
  kill -TERM $pid
  finish
  [[ $rc -eq 0 ]] || fail "SIGTERM after SIGINT: exit $rc"
else
  finish
  fail "SIGINT ended the program (exit $rc); the break must let it go on"
fi

start /T20 slow.dat
kill -SEGV $pid
finish
[[ $rc -eq $((128 + 11)) ]] || fail "SIGSEGV: exit $rc, wanted death by SIGSEGV (139)"

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "signals handled as expected"
