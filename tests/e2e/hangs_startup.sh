# Start-up never hangs on what it reads:
#  - a data file that is a FIFO, a pipe, a socket or a device is never opened: named, a load
#    error at once; as the default ZOTREL.DAT, passed over as a missing one is;
#  - the loader stops after the 141 data lines: a file that goes on for ever past them loads;
#  - SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1 and SIGALRM while a data file without end is
#    read end the program within a second, by that signal (the exit handlers have run:
#    nothing is left behind);
#  - a key script that is not a plain file, or is larger than a megabyte, is refused;
#  - a recording or stats file that is a FIFO no one reads is refused at once (open would wait
#    for a reader, deaf to every signal); one that is read is written.
source "$ZOTREL_TESTLIB/zotrel.sh"

dataMessage='Err:正常に読み出せませんでした'
defaultMessage='Err:ﾌｧｲﾙのﾃﾞｰﾀに異常があります'

# zr_ended PID SECONDS: true once PID has ended, false if it still runs after SECONDS
zr_ended() {
  local i
  for i in $(seq 1 $(( $2 * 20 ))); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.05; done
  ! kill -0 "$1" 2>/dev/null
}

# ---- data files that are no plain files: never opened, so never waited for ---------------
# Named, each is a read error (exit 1); as the default ZOTREL.DAT each is a file that cannot
# be opened, as a missing one or a directory is: the table at start stays, and one line says why.
# name | how the case is made | argument ("" for the default ZOTREL.DAT) | exit code | last line of standard output ("" : the banner alone)
sock() { python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$1"; }
while IFS='|' read -r what make arg rc_wanted message; do
  d=$(zr_dir "nofile-${what// /-}")
  printf 'wait:5 S-F10\n' > "$d/quit.keys"
  (cd "$d" && eval "$make")
  (cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_KEYS="$d/quit.keys" timeout -k 1 5 "$ZOTREL_BIN" $arg < /dev/null > stdout 2> stderr) \
    && rc=0 || rc=$?
  zr_expect_eq "$what: exit code" "$rc_wanted" "$rc"
  if [ -n "$message" ]; then
    zr_expect_eq "$what: message" "$message" "$(tail -n 1 "$d/stdout")"
  else
    zr_expect_file "$what: the banner alone on standard output" "$ZOTREL_FIXTURES/cli/banner.out" "$d/stdout"
    case $make in mkdir*) why="is a directory" ;; *) why="is not a plain file (a FIFO, a socket or a device)" ;; esac
    zr_expect_eq "$what: the reason, and that the start table plays" \
      "zotrel: ZOTREL.DAT: $why: playing the start table (start delays 0, every phase 1, clock multiplier 1)" "$(cat "$d/stderr")"
  fi
done <<'CASES'
default ZOTREL.DAT a directory|mkdir ZOTREL.DAT||0|
default ZOTREL.DAT a FIFO|mkfifo ZOTREL.DAT||0|
default ZOTREL.DAT a socket|sock ZOTREL.DAT||0|
default ZOTREL.DAT a device|mknod ZOTREL.DAT c 1 3||0|
default ZOTREL.DAT a link to a device|ln -s /dev/zero ZOTREL.DAT||0|
default ZOTREL.DAT a link to a FIFO|mkfifo a.fifo; ln -s a.fifo ZOTREL.DAT||0|
named FIFO|mkfifo a.fifo|./a.fifo|1|Err:正常に読み出せませんでした
named socket|sock a.sock|./a.sock|1|Err:正常に読み出せませんでした
named device|ln -s /dev/zero zero.dat|./zero.dat|1|Err:正常に読み出せませんでした
CASES

# a pipe: the program's standard input, named through /proc
d=$(zr_dir pipe)
ln -s /proc/self/fd/0 "$d/pipe.dat"
rc=0
(cd "$d" && yes | env ZOTREL_DISPLAY=none timeout -k 1 5 "$ZOTREL_BIN" ./pipe.dat > stdout 2> stderr) || rc=$?
zr_expect_eq "pipe: exit code" 1 "$rc"
zr_expect_eq "pipe: message" "$dataMessage" "$(tail -n 1 "$d/stdout")"

# ---- a file that goes on past its 141 data lines: the rest is never read -------------------
d=$(zr_dir past-the-end)
zr_table "$d/table.dat" 7 "3 4" "0 0"
cp "$d/table.dat" "$d/long.dat"
truncate -s 100G "$d/long.dat"   # a hundred gigabytes of NULs after them (sparse: no disk)
zr_run "$d" F10 ./long.dat
zr_expect_rc "past the end: exit code" 0 "$d"
zr_expect_file "past the end: the table saved by f10" "$d/table.dat" "$d/ZOTREL.DAT"

# ---- signals while a file without end is read --------------------------------------------
for sig in TERM HUP INT QUIT USR1 ALRM; do
  d=$(zr_dir "signal-$sig")
  printf 'ZOTREL DATA FILE\r\n' > "$d/endless.dat"
  truncate -s 100G "$d/endless.dat"   # NULs: no line the loader counts, so it reads on and on
  zr_start_table "$d/ZOTREL.DAT"; cp "$d/ZOTREL.DAT" "$d/before.dat"
  zr_start "$d" ./endless.dat
  sleep 0.5
  kill -0 "$zr_pid" 2>/dev/null || zr_fail "SIG$sig: the program was not reading any more (see $d/stdout)"
  kill -"$sig" "$zr_pid"
  if zr_ended "$zr_pid" 1; then zr_pass; else zr_fail "SIG$sig: still running a second after the signal"; kill -KILL "$zr_pid"; fi
  rc=0; { wait "$zr_pid" || rc=$?; } 2> /dev/null
  zr_expect_eq "SIG$sig: death by the signal" $(( 128 + $(kill -l "$sig") )) "$rc"
  zr_expect_eq "SIG$sig: no error message" "Data file : ./endless.dat" "$(tail -n 1 "$d/stdout")"
  zr_expect_eq "SIG$sig: no port written" "" "$(grep ' out ' "$d/port.log" | head -1)"
  zr_expect_file "SIG$sig: ZOTREL.DAT untouched" "$d/before.dat" "$d/ZOTREL.DAT"
done

# ---- key scripts: only a plain file of at most a megabyte --------------------------------
d=$(zr_dir keys)
head -c $(( 1024 * 1024 + 1 )) /dev/zero | tr '\0' ' ' > "$d/big.keys"
{ head -c $(( 1024 * 1024 - 6 )) /dev/zero | tr '\0' ' '; echo S-F10; } > "$d/limit.keys"
mkfifo "$d/keys.fifo"
while IFS='|' read -r what path message; do
  rc=0
  (cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_KEYS="$path" timeout -k 1 5 "$ZOTREL_BIN" \
     < /dev/null > stdout 2> stderr) || rc=$?
  zr_expect_eq "key script $what: exit code" 1 "$rc"
  zr_expect_eq "key script $what: one line" "1 $message" "$(wc -l < "$d/stderr") $(cat "$d/stderr")"
  zr_expect_eq "key script $what: refused before the banner" "" "$(cat "$d/stdout")"
done <<'CASES'
/dev/zero|/dev/zero|zotrel: ZOTREL_KEYS: /dev/zero: not a regular file
a FIFO|keys.fifo|zotrel: ZOTREL_KEYS: keys.fifo: not a regular file
a megabyte and a byte|big.keys|zotrel: ZOTREL_KEYS: big.keys: larger than 1048576 bytes
CASES
rc=0
(cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_KEYS=limit.keys timeout -k 1 20 "$ZOTREL_BIN" \
   < /dev/null > stdout 2> stderr) || rc=$?
zr_expect_eq "key script of exactly a megabyte: exit code" 0 "$rc"

# ---- recordings into a FIFO ------------------------------------------------------------
# fifo_reader FIFO OUT [once]: a reader of FIFO in the background (its pid in reader), there
# before this returns, so a program started next finds it; it copies what comes to OUT until
# the file FIFO.done appears, or with "once" until the first writer has closed (at most a
# minute). A reader that only may have reached its open would let start-up refuse the FIFO,
# and be left waiting for ever.
fifo_reader() {
  rm -f "$1.ready" "$1.done"
  /usr/bin/python3 - "$@" <<'PY' &
import os, select, sys, time
fifo, out, once = sys.argv[1], sys.argv[2], sys.argv[3:] == ["once"]
fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)   # a reader from here on, with or without a writer
open(fifo + ".ready", "w").close()
poller = select.poll()
poller.register(fd, select.POLLIN)
give_up = time.monotonic() + 60   # never a process left behind
with open(out, "wb") as f:
    while time.monotonic() < give_up:
        finished = os.path.exists(fifo + ".done")
        events = dict(poller.poll(50)).get(fd, 0)   # POLLHUP: the writers there were are gone
        data = os.read(fd, 1 << 20) if events & select.POLLIN else b""
        f.write(data)
        if not data and ((once and events & select.POLLHUP) or finished):
            break
        if not data and events & select.POLLHUP:
            time.sleep(0.01)   # between writers
PY
  reader=$!
  local i
  for i in $(seq 1 1000); do [ -e "$1.ready" ] && return 0; sleep 0.02; done
  zr_fail "the reader of $1 did not open it"
}

for var in ZOTREL_VCD ZOTREL_PORTLOG ZOTREL_STATS; do
  d=$(zr_dir "fifo-$var")
  mkfifo "$d/out.fifo"
  echo F10 > "$d/keys"
  (cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_KEYS="$d/keys" "$var=out.fifo" "$ZOTREL_BIN" \
     < /dev/null > stdout 2> stderr) &
  pid=$!
  if zr_ended "$pid" 2; then zr_pass; else zr_fail "$var a FIFO no one reads: start-up still waits"; kill -KILL "$pid"; fi
  rc=0; { wait "$pid" || rc=$?; } 2> /dev/null
  zr_expect_eq "$var a FIFO no one reads: exit code" 1 "$rc"
  zr_expect_eq "$var a FIFO no one reads: one line" \
    "1 zotrel: $var: out.fifo: No such device or address (a FIFO that no one reads)" \
    "$(wc -l < "$d/stderr") $(cat "$d/stderr")"
  zr_expect_eq "$var a FIFO no one reads: no table saved" no "$([ -e "$d/ZOTREL.DAT" ] && echo yes || echo no)"
  # with a reader there, the recording goes into it (the statistics, written at exit, too)
  fifo_reader "$d/out.fifo" "$d/read"
  echo 'ms:300 F10' > "$d/keys"
  rc=0
  (cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_KEYS="$d/keys" "$var=out.fifo" timeout -k 1 10 "$ZOTREL_BIN" \
     < /dev/null > stdout 2> stderr) || rc=$?
  touch "$d/out.fifo.done"
  wait "$reader"
  zr_expect_eq "$var a FIFO that is read: exit code" 0 "$rc"
  [ -s "$d/read" ] && zr_pass || zr_fail "$var a FIFO that is read: nothing came through it"
done
# the statistics' FIFO read at start-up, its reader gone by exit: told, not waited for (the
# FIFO is written through the descriptor opened at start-up, never opened again)
d=$(zr_dir fifo-stats-gone)
mkfifo "$d/out.fifo"
fifo_reader "$d/out.fifo" /dev/null
echo 'ms:1500 F10' > "$d/keys"
(cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_KEYS="$d/keys" ZOTREL_STATS=out.fifo timeout -k 1 10 "$ZOTREL_BIN" \
   < /dev/null > stdout 2> stderr) &
pid=$!
for i in $(seq 1 200); do [ -s "$d/stdout" ] && break; sleep 0.05; done   # the banner: the FIFO is open
touch "$d/out.fifo.done"
wait "$reader"
rc=0; wait "$pid" || rc=$?
zr_expect_eq "ZOTREL_STATS a FIFO no one reads at exit: exit code" 0 "$rc"
zr_expect_eq "ZOTREL_STATS a FIFO no one reads at exit: told" \
  "zotrel: ZOTREL_STATS: cannot write out.fifo: Broken pipe (a FIFO that no one reads)" \
  "$(grep ZOTREL_STATS "$d/stderr")"

zr_finish
