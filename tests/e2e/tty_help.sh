# The terminal at 80 columns. At 80x24 the help line (row 25) is left out: F1, which the editor
# has no use for, lays the help line and the keys over the bottom rows until the next key,
# which closes them and goes no further; at 25 rows or more F1 is the program's and does
# nothing. The status line at 80 columns shows the period, the recording and the levels in
# their compact forms, in that order; a wide one shows them whole.
source "$ZOTREL_TESTLIB/zotrel.sh"
source "$ZOTREL_TESTLIB/tmux.sh"

tty_server zotrel-tty-help
help_line="f10:終了"
key() { "${tm[@]}" send-keys -t "$tty_pane" "$@"; sleep 0.3; }

# 80x24: F1 shows the keys and the help line; a digit closes them and opens no data= field
d=$(zr_dir small)
tty_session s24 "$d" 80 24 -- "$ZOTREL_BIN"
if tty_wait "multi:"; then
  tty_screen > "$d/before.txt"
  grep -qF "$help_line" "$d/before.txt" && zr_fail "80x24: the help line shows before F1" || zr_pass
  key F1
  if tty_wait "ZOTREL keys"; then
    tty_screen > "$d/help.txt"
    zr_expect_eq "80x24, F1: the help line on the bottom row" 1 "$(sed -n 24p "$d/help.txt" | grep -cF "$help_line")"
    for word in "S-F10" "REPT mark" "PgUp" "insert / delete"; do
      grep -qF -- "$word" "$d/help.txt" && zr_pass || zr_fail "80x24, F1: the keys do not name [$word]"
    done
    zr_expect_eq "80x24, F1: the screen above the keys stays" "$(head -n 16 "$d/before.txt")" "$(head -n 16 "$d/help.txt")"
    "${tm[@]}" send-keys -t s24 -l 5
    sleep 0.5
    tty_screen > "$d/closed.txt"
    grep -qF "ZOTREL keys" "$d/closed.txt" && zr_fail "80x24: a key did not close the keys" || zr_pass
    grep -qF "data=" "$d/closed.txt" && zr_fail "80x24: the key that closed the keys went on to the editor" || zr_pass
    zr_expect_eq "80x24: closed, the screen is as before" "$(cat "$d/before.txt")" "$(cat "$d/closed.txt")"
    "${tm[@]}" send-keys -t s24 -l 5
    tty_wait "data=" && zr_pass   # the next key is the editor's again
    key Escape
  fi
  key S-F10
  tty_wait "--- ended" && zr_expect_eq "80x24: exit code" 0 "$(cat "$d/rc")"
fi

# 80x26 at /T1 with a recording: F1 is the program's (nothing shows); the status line in
# compact forms: the period, then the recording, then the levels, within 79 columns
d=$(zr_dir status80)
tty_session s26 "$d" 80 26 ZOTREL_VCD=out.vcd -- "$ZOTREL_BIN" /T1
if tty_wait "VCD ok"; then
  key F1
  sleep 0.3
  tty_screen | grep -qF "ZOTREL keys" && zr_fail "80x26: F1 showed the keys, yet the help line is there" || zr_pass
  status=$(tty_screen | sed -n 26p | sed 's/ *$//')
  [ "${#status}" -le 79 ] && zr_pass || zr_fail "80x26: the status line is ${#status} columns: [$status]"
  rest=${status#*T 0.9998ms | }
  [ "$rest" != "$status" ] && zr_pass || zr_fail "80x26: no compact period on the status line: [$status]"
  case "$rest" in
    "VCD ok | D "[01][01][01][01][01][01][01][01]" RTS"[01]" DTR"[01]*) zr_pass ;;
    *) zr_fail "80x26: after the period not the recording and the levels, compact: [$status]" ;;
  esac
  key S-F10
  tty_wait "--- ended" && zr_expect_eq "80x26: exit code" 0 "$(cat "$d/rc")"
fi

# 200x30: room for every item whole
d=$(zr_dir wide)
tty_session wide "$d" 200 30 ZOTREL_VCD=out.vcd -- "$ZOTREL_BIN" /T1
if tty_wait "out.vcd ok"; then
  status=$(tty_screen | sed -n 26p)
  for word in "timer 0.9998 ms  " "ZOTREL_VCD out.vcd ok" "D0-7 " "to port write"; do
    case "$status" in *"$word"*) zr_pass ;; *) zr_fail "200x30: [$word] is not on the status line: [$status]" ;; esac
  done
  key S-F10
  tty_wait "--- ended" && zr_expect_eq "200x30: exit code" 0 "$(cat "$d/rc")"
fi
zr_finish
