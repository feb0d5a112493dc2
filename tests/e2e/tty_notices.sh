# A COPY that fails, in the terminal: the status line starts with it (what failed comes
# first), and with standard error on the terminal itself the line waits until the terminal
# is given back, then stands on the normal screen; nothing tears the picture meanwhile.
source "$ZOTREL_TESTLIB/zotrel.sh"
source "$ZOTREL_TESTLIB/tmux.sh"

tty_server zotrel-tty-notices
notice="COPY: missing/copy-1.png: no hard copy (No such file or directory)"

# standard error to a file: the status line shows the failure, the file has it at once
d=$(zr_dir status)
tty_session status "$d" 100 30 ZOTREL_HARDCOPY=missing/copy-%d.png -- "$ZOTREL_BIN"
if tty_wait "multi:"; then
  "${tm[@]}" send-keys -t status F12
  if tty_wait "$notice"; then
    zr_expect_eq "status line: the failure first" "$notice" "$(tty_screen | sed -n 26p | cut -c1-${#notice})"
    zr_expect_eq "standard error: at once" "zotrel: $notice" "$(zr_stderr "$d/stderr")"
  fi
  "${tm[@]}" send-keys -t status S-F10
  tty_wait "--- ended" && zr_expect_eq "status: exit code" 0 "$(cat "$d/rc")"
fi

# standard error on the terminal: held while the screen is ZOTREL's, shown after it
d=$(zr_dir held)
tty_session held "$d" 100 30 ZOTREL_HARDCOPY=missing/copy-%d.png -- \
  bash -c 'exec 2> /dev/tty; exec "$0"' "$ZOTREL_BIN"
if tty_wait "multi:"; then
  "${tm[@]}" send-keys -t held F12
  if tty_wait "$notice"; then
    zr_expect_eq "held: no line of standard error on the screen while it runs" 0 "$(tty_screen | grep -cF "zotrel: $notice")"
    zr_expect_eq "held: the status line has it" "$notice" "$(tty_screen | sed -n 26p | cut -c1-${#notice})"
  fi
  "${tm[@]}" send-keys -t held S-F10
  if tty_wait "--- ended"; then
    zr_expect_eq "held: after exit on the normal screen" 1 "$(tty_screen | grep -cxF "zotrel: $notice")"
  fi
fi
zr_finish
