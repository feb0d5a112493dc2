#!/usr/bin/env bash
# Quitting the window without saving: SHIFT-f10, and the close button (an orderly quit with the
# idle levels written, exit code 0). With no display the window cannot open: the graphics error.
set -uo pipefail
source "$ZOTREL_TESTLIB/zotrel.sh"
source "$ZOTREL_TESTLIB/xvfb.sh"
xvfb_need Xvfb xdotool xprop gcc

# no display at all: the program says why and ends with 1
mkdir "$tmp/none"
(cd "$tmp/none" && env -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C.UTF-8 ZOTREL_DISPLAY=sdl "$ZOTREL_BIN" >"$tmp/none/out" 2>&1)
rc=$?
[ "$rc" = 1 ] || fail "no display: exit code $rc, not 1"
grep -q 'Err:ｸﾞﾗﾌｨｯｸﾄﾞﾗｲﾊﾞｰのｴﾗｰで処理を中止します' "$tmp/none/out" ||
  { cat "$tmp/none/out" >&2; fail "no display: the graphics driver error was not printed"; }

# the close button: what a window manager sends, WM_DELETE_WINDOW
cat >"$tmp/close.c" <<'C'
#include <X11/Xlib.h>
#include <stdlib.h>
int main(int argc, char** argv) {
  Display* d = XOpenDisplay(0);
  if (!d || argc < 2) return 2;
  XEvent e = {0};
  e.xclient.type = ClientMessage;
  e.xclient.window = strtoul(argv[1], 0, 0);
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = XInternAtom(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}
C
gcc -o "$tmp/close" "$tmp/close.c" -lX11 || fail "cannot build the close-button helper (Debian: libx11-dev)"

xvfb_start

# run NAME ACTION...: start ZOTREL in its own directory, wait for the window, act, wait for the end
run() {
  local name=$1; shift
  mkdir "$tmp/$name"
  (cd "$tmp/$name" && exec env ZOTREL_DISPLAY=sdl ZOTREL_PORTLOG="$tmp/$name/ports" "$ZOTREL_BIN" >"$tmp/$name/out" 2>&1) &
  local app=$!
  apps+=($app)
  win=$(findWindow) || fail "$name: no window titled ZOTREL"
  sleep 0.5
  "$@"
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app" 2>/dev/null && fail "$name: the program did not end"
  wait "$app"
  rc=$?
  [ "$rc" = 0 ] || { cat "$tmp/$name/out" >&2; fail "$name: exit code $rc, not 0"; }
  [ -e "$tmp/$name/ZOTREL.DAT" ] && fail "$name: ZOTREL.DAT was written"
  # the idle levels are the last writes of both ports
  local printer command
  [ -s "$tmp/$name/ports" ] || fail "$name: no port log written (ZOTREL_PORTLOG)"
  printer=$(awk '$2 == "out" && $3 == "40" { v = $4 } END { print v }' "$tmp/$name/ports")
  command=$(awk '$2 == "out" && $3 == "32" { v = $4 } END { print v }' "$tmp/$name/ports")
  [ "$printer" = 00 ] && [ "$command" = 27 ] ||
    fail "$name: last port writes 0x40=$printer 0x32=$command, not the idle levels 00 and 27"
}
shiftF10() { xdotool windowfocus --sync "$win" 2>/dev/null; xdotool key --clearmodifiers shift+F10; }
closeButton() { "$tmp/close" "$win"; }

run shift-f10 shiftF10
run close-button closeButton
echo "ok: SHIFT-f10 and the close button quit without saving; no display gives the graphics error"
