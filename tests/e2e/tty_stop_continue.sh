# Stopped from outside and continued, in a terminal under tmux with an interactive shell:
# SIGTSTP gives the terminal back to the shell as it was found (normal screen, the shell's
# modes); `fg` gives it to ZOTREL again, which takes it back (raw keys, alternate screen) and
# redraws the whole screen; a digit then opens the entry field without Enter; SHIFT-f10 quits
# with the terminal as before.
source "$ZOTREL_TESTLIB/zotrel.sh"
source "$ZOTREL_TESTLIB/tmux.sh"
command -v tmux > /dev/null || { echo "FAIL: tmux is not installed"; exit 1; }

# a server of its own for each mode: a new session on the socket of a server that is still
# going away after kill-server finds it gone ("server exited unexpectedly")
server() { tm=(tmux -u -f /dev/null -L "zotrel-tty-stop-$$-$1"); }
zr_at_exit 'for m in loop timer; do tmux -L "zotrel-tty-stop-$$-$m" kill-server 2> /dev/null; done'
pane=stop
tty_screen() { "${tm[@]}" capture-pane -p -t "$pane" "$@"; }
alternate() { "${tm[@]}" display -p -t "$pane" '#{alternate_on}'; }
type_line() { "${tm[@]}" send-keys -t "$pane" -l "$1"; "${tm[@]}" send-keys -t "$pane" Enter; }
wait_file() { local i; for i in $(seq 1 100); do [ -s "$1" ] && return 0; sleep 0.1; done; return 1; }

for mode in loop timer; do
  d=$(zr_dir "$mode")
  server "$mode"
  args=""; [ $mode = timer ] && args="/T5"
  "${tm[@]}" new-session -d -x 100 -y 30 -s "$pane" env -i PATH="$PATH" HOME="$d" TERM=screen LC_ALL=C.UTF-8 \
    PS1='$ ' bash --norc --noprofile -i
  sleep 0.3
  type_line "cd '$d' && stty -g > before.stty && clear"
  type_line "ZOTREL_DISPLAY=tty bash -c 'echo \$\$ > pid; exec \"\$0\" \"\$@\"' '$ZOTREL_BIN' $args 2> stderr"
  tty_wait "multi:" || { "${tm[@]}" kill-server; continue; }
  zr_expect_eq "$mode: the program has the alternate screen" 1 "$(alternate)"

  kill -TSTP "$(cat "$d/pid")"
  tty_wait "Stopped" || true
  zr_expect_eq "$mode, stopped: the normal screen is back" 0 "$(alternate)"
  type_line "stty -g > stopped.stty"
  wait_file "$d/stopped.stty"
  zr_expect_file "$mode, stopped: the shell has its terminal modes" "$d/before.stty" "$d/stopped.stty"

  "${tm[@]}" send-keys -t "$pane" C-l   # the shell's screen cleared: what shows next is the program's redraw
  type_line "fg; echo \$? > rc; stty -g > after.stty"
  tty_wait "multi:" && zr_pass
  zr_expect_eq "$mode, continued: the alternate screen again" 1 "$(alternate)"
  "${tm[@]}" send-keys -t "$pane" -l 7   # a key without Enter: it arrives only in raw mode
  tty_wait "data=" && zr_pass
  "${tm[@]}" send-keys -t "$pane" Escape S-F10
  wait_file "$d/after.stty" || zr_fail "$mode: the program did not end on SHIFT-f10"
  zr_expect_eq "$mode: exit code" 0 "$(cat "$d/rc" 2> /dev/null)"
  zr_expect_eq "$mode: nothing on standard error" "" "$(zr_stderr "$d/stderr" | head -c 2000)"
  zr_expect_file "$mode: terminal settings at the end" "$d/before.stty" "$d/after.stty"
  "${tm[@]}" kill-server 2> /dev/null
done

zr_finish
