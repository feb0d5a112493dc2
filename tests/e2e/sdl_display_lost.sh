#!/usr/bin/env bash
# The window's display goes away under the program: the window killed by the window manager
# (XKillClient), the window destroyed by another client (the X server then refuses the
# program's next request of it), and the X server itself stopped. Either way the program ends in order within
# a few seconds (no spinning in the exit handlers): exit code 1, one line on standard error and
# nothing from Xlib's own handler (no call into the lost display), the lines at the idle levels
# (printer data 0x00, the 8251 command 0x27) as the last writes, the recording finished.
set -uo pipefail
shopt -s extglob
source "$ZOTREL_TESTLIB/zotrel.sh"
source "$ZOTREL_TESTLIB/xvfb.sh"
xvfb_need Xvfb xdotool xprop gcc

cat >"$tmp/kill.c" <<'C'
#include <X11/Xlib.h>
#include <stdlib.h>
int main(int argc, char** argv) {  /* what a window manager's "kill" does: the client's connection closed */
  Display* d = XOpenDisplay(0);
  if (!d || argc < 2) return 2;
  XKillClient(d, strtoul(argv[1], 0, 0));
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}
C
gcc -o "$tmp/kill" "$tmp/kill.c" -lX11 || fail "cannot build the kill helper (Debian: libx11-dev)"

zr_table "$tmp/pattern.dat" 50 "3 5" "0 0"

# the final value of d0..d7, rts, dtr in a VCD, as "d0..d7 rts dtr" bits
vcd_final() {
  awk '/^\$var/ { name[$4] = $5 } /^[01][^ ]+$/ { v[substr($0, 2)] = substr($0, 1, 1) }
       END { for (c in name) val[name[c]] = v[c]
             printf "%s%s%s%s%s%s%s%s %s%s\n", val["d0"], val["d1"], val["d2"], val["d3"], val["d4"],
                    val["d5"], val["d6"], val["d7"], val["rts"], val["dtr"] }' "$1"
}

# lost NAME HOW ARG...: run ZOTREL with ARGs in its window, make the display go HOW, check the end
lost() {
  local name=$1 how=$2; shift 2
  local d="$tmp/$name"
  mkdir "$d"
  cp "$tmp/pattern.dat" "$d/"
  local log=()
  [[ ${1:-} == /T* ]] && log=(ZOTREL_PORTLOG="$d/ports")  # the software loop writes the ports millions of times a second
  (cd "$d" && exec env ZOTREL_DISPLAY=sdl "${log[@]}" ZOTREL_VCD="$d/lines.vcd" "$ZOTREL_BIN" "$@" pattern.dat \
     >"$d/out" 2>"$d/err") &
  local app=$!
  apps+=($app)
  local win
  win=$(findWindow) || fail "$name: no window titled ZOTREL"
  # the pattern runs: the recording shows a change after the start (the loader's table plays)
  for _ in $(seq 100); do grep -q '^#[1-9]' "$d/lines.vcd" 2>/dev/null && break; sleep 0.05; done
  sleep 0.3
  case $how in
    kill-client) "$tmp/kill" "$win" || fail "$name: XKillClient failed" ;;
    kill-server) kill "$xvfb"; wait "$xvfb" 2>/dev/null; xvfb= ;;
    destroy-window) xdotool windowclose "$win" || fail "$name: XDestroyWindow failed" ;;
  esac
  local said="zotrel: the connection to the X display was lost"
  # the request the destroyed window refuses is whichever comes next: one of the window
  # (BadWindow), or a drawing into it (BadDrawable), as the loaded machine's timing has it
  [ "$how" = destroy-window ] &&
    said="zotrel: the X display refused a request of the window: @(BadWindow \\(invalid Window parameter\\)|BadDrawable \\(invalid Pixmap or Window parameter\\))"
  for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app" 2>/dev/null; then
    ps -o pid,stat,time,pcpu,args -p "$app" >&2
    fail "$name: still running 5 s after the display went away"
  fi
  wait "$app"
  local rc=$?
  [ "$rc" = 1 ] || { cat "$d/err" >&2; fail "$name: exit code $rc, not 1"; }
  [[ $(cat "$d/err") == $said ]] ||
    { cat "$d/err" >&2; fail "$name: standard error is not the one line about the display"; }
  if [ ${#log[@]} -gt 0 ]; then
    local last
    last=$(awk '$2 == "out" && ($3 == "40" || $3 == "32") { print $3, $4 }' "$d/ports" | tail -n 2 | tr '\n' ' ')
    [ "$last" = "40 00 32 27 " ] || fail "$name: last line writes [$last], wanted 40 00 then 32 27"
    # the lines had been driven before: the idle levels are a change, not the start
    awk '$2 == "out" && $3 == "40" && $4 != "00" { ran = 1 } END { exit !ran }' "$d/ports" || fail "$name: the pattern never ran"
  fi
  [ "$(vcd_final "$d/lines.vcd")" = "00000000 11" ] ||
    fail "$name: lines at the end of the recording $(vcd_final "$d/lines.vcd"), wanted 00000000 11"
  [[ $(tail -n 1 "$d/lines.vcd") == '#'* ]] || fail "$name: the recording does not end with its closing time"
  [ -e "$d/ZOTREL.DAT" ] && fail "$name: ZOTREL.DAT was written"
  echo "$name: ended in order"
}

xvfb_start
lost window-killed-timer kill-client /T1
lost window-destroyed-timer destroy-window /T1
lost server-stopped-loop kill-server
echo "the lost display ends the program in order"
