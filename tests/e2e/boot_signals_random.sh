# Signals at random moments, in the software loop and with /T1, headless and in a terminal:
#  - SIGTERM, SIGHUP: exit code 0 and the lines at the idle levels (printer data 0x00, the 8251
#    command 0x27) once the program had begun to drive them; ZOTREL.DAT untouched;
#  - SIGINT: the break, the program goes on (a SIGTERM then ends it with 0);
#  - a crash signal (SIGSEGV, SIGABRT): death by that signal;
#  - in a terminal (tty host under tmux): after every one of them the terminal is as before
#    (same stty modes, normal screen, cursor shown);
#  - every thread the program started has ended before the process exits (strace).
# ZOTREL_SIGNAL_ROUNDS: trials per signal and mode (3 by default).
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"

rounds=${ZOTREL_SIGNAL_ROUNDS:-3}
# a crash signal sent before boot has its handlers must end the program by that signal, not by
# AddressSanitizer's report of it (an abort); the option means nothing to other builds
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0"
slow=$zr_root/slow.dat   # a slow table: the lines change seldom, the recordings stay small
zr_table "$slow" 9999 "9999 9999" "0 0"
zr_start_table "$zr_root/start.dat"

# ThreadSanitizer takes crash signals itself and runs a thread of its own to the end
tsan=no
grep -q -a __tsan_init "$ZOTREL_BIN" && tsan=yes

random_ms() { echo $(( RANDOM % ($2 - $1 + 1) + $1 )); }
sleep_ms() { sleep "$(printf '0.%03d' "$1")"; }

# the final value of each of d0..d7, rts, dtr in a VCD, as "d0..d7 rts dtr" bits
vcd_final() {
  awk '/^\$var/ { name[$4] = $5 } /^[01][a-z]$/ { v[substr($0, 2)] = substr($0, 1, 1) }
       END { for (c in name) val[name[c]] = v[c]
             printf "%s%s%s%s%s%s%s%s %s%s\n", val["d0"], val["d1"], val["d2"], val["d3"], val["d4"],
                    val["d5"], val["d6"], val["d7"], val["rts"], val["dtr"] }' "$1"
}

# ---- headless ---------------------------------------------------------------------------
# the software loop is recorded as a VCD (changes only), timer mode as the port log
headless_run() {
  local mode=$1 sig=$2 round=$3
  local d; d=$(zr_dir "$mode-$sig-$round")
  case_dir=$d
  cp "$slow" "$d/slow.dat"; cp "$zr_root/start.dat" "$d/ZOTREL.DAT"
  local args=(slow.dat) rec=(ZOTREL_VCD="$d/lines.vcd")
  [ "$mode" = timer ] && args=(/T1 slow.dat) rec=(ZOTREL_PORTLOG="$d/port.log")
  (cd "$d" && exec env ZOTREL_DISPLAY=none "${rec[@]}" "$ZOTREL_BIN" "${args[@]}" \
     < /dev/null > "$d/stdout" 2> "$d/stderr") &
  local pid=$! at; at=$(random_ms 0 400)
  sleep_ms "$at"
  kill -"$sig" $pid 2>/dev/null
  local what="$mode, SIG$sig after $at ms"
  local early=no
  if [ "$sig" = INT ]; then
    sleep 0.3
    if kill -0 $pid 2>/dev/null; then zr_pass; else early=yes; fi
    kill -TERM $pid 2>/dev/null
  fi
  local rc=0
  timeout 20 tail --pid=$pid -f /dev/null || { zr_fail "$what: still running"; kill -KILL $pid; }
  { wait $pid || rc=$?; } 2> /dev/null   # the shell's "Segmentation fault" notice is expected
  case $sig in
    SEGV|ABRT)
      local n; n=$(kill -l "$sig"); zr_expect_eq "$what: death by the signal" $((128 + n)) "$rc"; return ;;
  esac
  # a signal that comes before its handler is set up ends the program as the system does it;
  # it has then not driven a line yet
  local drove=no
  if [ "$mode" = timer ]; then
    [ -n "$(zr_outs "$d/port.log" 40 2>/dev/null | head -1)" ] && drove=yes
  else
    # a value change after time 0 (an early end still writes the recording's end time)
    [ -s "$d/lines.vcd" ] && awk '/^#[1-9]/ { t = 1 } t && /^[01]/ { found = 1 } END { exit !found }' "$d/lines.vcd" && drove=yes
  fi
  [ $early = yes ] && [ $drove = yes ] && zr_fail "$what: the break ended the program"
  if [ "$rc" != 0 ] && [ $drove = no ]; then
    local n; n=$(kill -l "$sig"); zr_expect_eq "$what (before start-up was done): exit code" $((128 + n)) "$rc"; return
  fi
  zr_expect_eq "$what: exit code" 0 "$rc"
  [ -s "$d/stderr" ] && sed 's/^/  stderr: /' "$d/stderr" | head -3
  if [ "$mode" = timer ]; then
    zr_expect_eq "$what: last printer data write" 00 "$(zr_last_out "$d/port.log" 40)"
    zr_expect_eq "$what: last 8251 command write" 27 "$(zr_last_out "$d/port.log" 32)"
    # nothing drives the printer data after the idle level: it is the last write to 0x40
    local last; last=$(awk '$2 == "out" && tolower($3) == "40" { n = NR } END { print n }' "$d/port.log")
    local after; after=$(awk -v n="$last" 'NR > n && $2 == "out" && (tolower($3) == "40" || tolower($3) == "32") && tolower($4) != "27"' "$d/port.log" | head -1)
    zr_expect_eq "$what: no tick after the idle levels" "" "$after"
  else
    zr_expect_eq "$what: lines at the end (d0..d7 rts dtr)" "00000000 11" "$(vcd_final "$d/lines.vcd")"
  fi
  zr_expect_file "$what: ZOTREL.DAT untouched" "$zr_root/start.dat" "$d/ZOTREL.DAT"
}

# a case that failed shows what the program said; one that passed leaves nothing behind
headless_case() {
  local failed=$zr_failures
  headless_run "$@"
  if [ "$zr_failures" -gt "$failed" ]; then
    [ -s "$case_dir/stderr" ] && sed 's/^/  stderr: /' "$case_dir/stderr" | head -5
  else
    rm -rf "$case_dir"
  fi
}

for mode in loop timer; do
  for sig in TERM HUP INT SEGV ABRT; do
    [ $tsan = yes ] && [ $sig != TERM ] && [ $sig != HUP ] && [ $sig != INT ] && continue
    for r in $(seq 1 "$rounds"); do headless_case $mode $sig "$r"; done
  done
done

# ---- threads: each one the program starts ends before the process does -------------------
if command -v strace > /dev/null && [ $tsan = no ]; then
  for mode in loop timer; do
    d=$(zr_dir threads-$mode)
    cp "$slow" "$d/slow.dat"
    args=(slow.dat); [ $mode = timer ] && args=(/T1 slow.dat)
    (cd "$d" && exec strace -f -qq -o "$d/trace" -e trace=clone,clone3,exit,exit_group \
       env ZOTREL_DISPLAY=none "$ZOTREL_BIN" "${args[@]}" < /dev/null > /dev/null 2>&1) &
    pid=$!
    sleep 0.7
    child=$(pgrep -P $pid); kill -TERM ${child:-$pid}   # zotrel, the child of strace
    wait $pid
    # threads started (clones with CLONE_THREAD: a leak checker's tracer task is none) and those
    # that left by their own exit()
    started=$(grep -E '^[0-9]+ +clone3?\(.*CLONE_THREAD' "$d/trace" | sed -E 's/.*= ([0-9]+)$/\1/' | sort -u)
    ended=$(grep -E '^[0-9]+ +exit\(' "$d/trace" | awk '{ print $1 }' | sort -u)
    outlived=$(comm -23 <(echo "$started") <(echo "$ended") | tr '\n' ' ')
    zr_expect_eq "$mode: threads that were still running at exit" "" "${outlived% }"
    [ $mode = timer ] && zr_expect_eq "timer: a timer thread was started" yes "$([ -n "$started" ] && echo yes)"
  done
else
  echo "skipped: threads at exit (no strace, or a ThreadSanitizer build)"
fi

# ---- the terminal under tmux -------------------------------------------------------------
if command -v tmux > /dev/null; then
  sock=zotrel-signals-$$
  tm() { tmux -L "$sock" "$@"; }
  for mode in loop timer; do
    for sig in TERM HUP SEGV INT; do
      [ $tsan = yes ] && [ $sig = SEGV ] && continue
      d=$(zr_dir tty-$mode-$sig)
      cp "$slow" "$d/slow.dat"
      args="slow.dat"; [ $mode = timer ] && args="/T1 slow.dat"
      cat > "$d/run.sh" <<RUN
cd "$d"
stty -g > before.stty
ZOTREL_DISPLAY=tty "$ZOTREL_BIN" $args < /dev/tty 2> stderr & echo \$! > pid
wait \$!; echo \$? > rc
stty -g > after.stty
sleep 30
RUN
      tm kill-server 2>/dev/null
      tm -f /dev/null new-session -d -x 100 -y 30 "bash $d/run.sh"
      for _ in $(seq 1 50); do [ -s "$d/pid" ] && break; sleep 0.1; done
      pid=$(cat "$d/pid" 2>/dev/null)
      at=$(random_ms 300 700); sleep_ms "$at"
      what="tty $mode, SIG$sig after $at ms"
      alt=$(tm display -p '#{alternate_on}' 2>/dev/null)
      zr_expect_eq "$what: the program had the alternate screen" 1 "$alt"
      kill -"$sig" "$pid" 2>/dev/null
      if [ $sig = INT ]; then
        sleep 0.3
        kill -0 "$pid" 2>/dev/null && zr_pass || zr_fail "$what: the break ended the program"
        kill -TERM "$pid" 2>/dev/null
      fi
      for _ in $(seq 1 100); do [ -s "$d/after.stty" ] && break; sleep 0.1; done
      rc=$(cat "$d/rc" 2>/dev/null)
      case $sig in SEGV) want=139 ;; *) want=0 ;; esac
      zr_expect_eq "$what: exit code" "$want" "$rc"
      zr_expect_eq "$what: terminal modes as before" "$(cat "$d/before.stty")" "$(cat "$d/after.stty" 2>/dev/null)"
      zr_expect_eq "$what: normal screen again" 0 "$(tm display -p '#{alternate_on}')"
      zr_expect_eq "$what: cursor shown" 1 "$(tm display -p '#{cursor_flag}')"
      tm kill-server 2>/dev/null
    done
  done
else
  echo "skipped: the terminal (no tmux)"
fi

zr_finish
