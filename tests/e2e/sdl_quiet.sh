#!/usr/bin/env bash
# A quiet window: with the table playing at /T10 and no key pressed, the main flow sleeps until
# the display has something to read or its next picture is due. Counted over three seconds of
# its system calls: it reads the X connection only when there are bytes (a read answered
# EAGAIN comes from the replies Xlib waits for, a few a picture, never thousands a second) and
# it wakes for the monitor's pictures and the blink, not at every idle poll (250 a second).
# Counts of calls the program makes, bounded from above: a loaded machine makes fewer.
set -uo pipefail
source "$ZOTREL_TESTLIB/zotrel.sh"
source "$ZOTREL_TESTLIB/xvfb.sh"
xvfb_need Xvfb xdotool xprop strace

xvfb_start 1366x768
mkdir "$tmp/run"
(cd "$tmp/run" && exec env ZOTREL_DISPLAY=sdl "$ZOTREL_BIN" /T10 >"$tmp/out" 2>&1) &
app=$!
apps+=($app)
win=$(findWindow) || fail "no window titled ZOTREL"
sleep 1
# the main flow only (no -f): the timer thread's own sleeps are not the window's
timeout -s INT 3 strace -qq -e trace=poll,ppoll,recvmsg,read -p "$app" -o "$tmp/calls" 2>/dev/null
kill -0 "$app" 2>/dev/null || { cat "$tmp/out" >&2; fail "the program ended by itself"; }
[ -s "$tmp/calls" ] || fail "strace saw no call of the main flow"
failed=$(grep -c 'recvmsg.*EAGAIN' "$tmp/calls")
waits=$(grep -cE '^(poll|ppoll)\(' "$tmp/calls")
echo "in 3 s: $failed reads of the X connection found nothing, $waits waits"
[ "$failed" -le 300 ] || fail "$failed reads of the X connection in 3 s found nothing: the window polls the display"
[ "$waits" -le 300 ] || fail "$waits waits in 3 s: the main flow wakes at every idle poll"
kill -TERM "$app"
wait "$app"
rc=$?
[ "$rc" = 0 ] || fail "SIGTERM: exit code $rc, not 0 (it must end at once from its sleep)"
echo "ok: the window is quiet ($failed empty reads, $waits waits in 3 s); SIGTERM ends it"
