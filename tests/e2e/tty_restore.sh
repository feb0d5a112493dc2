# The terminal host under tmux gives the terminal back exactly as it found it (stty -a before
# and after) on every way out: SHIFT-f10, SIGTERM, SIGQUIT and SIGUSR1, a failing save (whose
# message must still be readable afterwards), a crash signal, and a terminal too small to start in. A terminal
# that shrinks while running gets a message, and the screen comes back when it grows again.
source "$ZOTREL_TESTLIB/zotrel.sh"
source "$ZOTREL_TESTLIB/tmux.sh"

tty_server zotrel-tty-restore

# tty_start DIR COLUMNS ROWS ARG...: zotrel in a new tmux session of that size, named after DIR, run from DIR through
# bash -c so that DIR/pid holds zotrel's own process id; leaves DIR/rc, DIR/stty.before and
# DIR/stty.after
tty_start() {
  local dir=$1 columns=$2 rows=$3; shift 3
  cat > "$dir/run.sh" << 'EOF'
cd "$1"; shift
stty -a > stty.before
bash -c 'echo $$ > pid; exec "$@"' zotrel "$@" 2> stderr
echo $? > rc
stty -a > stty.after
echo "--- ended"
exec sleep 600
EOF
  pane=$(basename "$dir")
  "${tm[@]}" new-session -d -x "$columns" -y "$rows" -s "$pane" env LC_ALL=C.UTF-8 ZOTREL_DISPLAY=tty \
    bash "$dir/run.sh" "$dir" "$@"
}
tty_screen() { "${tm[@]}" capture-pane -p -t "$pane" "$@"; }
# tty_ended DIR WHAT RC: zotrel ended with exit code RC and the terminal is as before
tty_ended() {
  tty_wait "--- ended" || return
  zr_expect_eq "$2: exit code" "$3" "$(cat "$1/rc" 2> /dev/null)"
  zr_expect_file "$2: terminal settings" "$1/stty.before" "$1/stty.after"
  if tty_screen | grep -qF "multi:"; then
    zr_fail "$2: the editor's screen is still shown: the alternate screen was not left"
  else zr_pass; fi
}
banner="* PC-9801用ﾊﾟﾙｽ列発生ﾌﾟﾛｸﾞﾗﾑ"

# SHIFT-f10, after the terminal shrank below 80x24 and grew back
d=$(zr_dir quit)
tty_start "$d" 100 30 "$ZOTREL_BIN"
if tty_wait "multi:"; then
  "${tm[@]}" resize-window -t "$pane" -x 70 -y 20
  tty_wait "at least 80x24; this one is 70x20" && zr_pass
  "${tm[@]}" resize-window -t "$pane" -x 100 -y 30
  tty_wait "multi:" && zr_pass
  sleep 0.3
  "${tm[@]}" send-keys -t "$pane" S-F10
  tty_ended "$d" "SHIFT-f10" 0
  if tty_screen | grep -qF "$banner"; then zr_pass; else zr_fail "SHIFT-f10: the banner is gone from the normal screen"; fi
fi

# SIGTERM: an orderly quit without saving
d=$(zr_dir sigterm)
tty_start "$d" 100 30 "$ZOTREL_BIN"
if tty_wait "multi:"; then
  kill -TERM "$(cat "$d/pid")"
  tty_ended "$d" "SIGTERM" 0
  zr_expect_eq "SIGTERM: no ZOTREL.DAT written" no "$([ -e "$d/ZOTREL.DAT" ] && echo yes || echo no)"
fi

# f10 into a save that fails: exit code 1, and the message is shown once the screen is gone
d=$(zr_dir savefails)
zr_start_table "$d/a.dat"
mkdir "$d/ZOTREL.DAT"
tty_start "$d" 100 30 "$ZOTREL_BIN" a.dat
if tty_wait "multi:"; then
  "${tm[@]}" send-keys -t "$pane" F10
  tty_ended "$d" "failed save" 1
  if tty_screen | grep -qF "Err:ﾃﾞｰﾀﾌｧｲﾙ書き込みｴﾗｰ"; then zr_pass; else
    zr_fail "failed save: its message is not on the terminal"
    tty_screen | sed 's/^/  | /'
  fi
fi

# a signal whose default ends the process (SIGQUIT, as Ctrl-\ sends it; SIGUSR1): the orderly
# quit gives the terminal back, then the end by the signal itself
for sig in QUIT USR1; do
  d=$(zr_dir "ending-$sig")
  tty_start "$d" 100 30 "$ZOTREL_BIN"
  if tty_wait "multi:"; then
    kill -"$sig" "$(cat "$d/pid")"
    tty_ended "$d" "SIG$sig" $(( 128 + $(kill -l "$sig") ))
  fi
done

# a crash signal: the emergency restore, then the signal's own ending
d=$(zr_dir crash)
tty_start "$d" 100 30 "$ZOTREL_BIN"
if tty_wait "multi:"; then
  kill -SEGV "$(cat "$d/pid")"
  tty_ended "$d" "SIGSEGV" 139
fi

# too small to start: the size on standard error, the graphics failure, exit code 1
d=$(zr_dir small)
tty_start "$d" 70 20 "$ZOTREL_BIN"
tty_ended "$d" "70x20 terminal" 1
if grep -qF "at least 80x24; this one is 70x20" "$d/stderr"; then zr_pass; else
  zr_fail "70x20 terminal: no size message on standard error"; sed 's/^/  stderr: /' "$d/stderr"
fi
if tty_screen | grep -qF "Err:ｸﾞﾗﾌｨｯｸﾄﾞﾗｲﾊﾞｰのｴﾗｰで処理を中止します"; then zr_pass; else
  zr_fail "70x20 terminal: the graphics failure message is not shown"; tty_screen | sed 's/^/  | /'
fi

zr_finish
