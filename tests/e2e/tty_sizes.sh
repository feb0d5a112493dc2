# The terminal host at the sizes people have: 80x24 shows rows 1-24 of the screen at their
# columns and leaves the help line out; a wide terminal's status line names a failing sink
# first and uses the width; TERM=linux gets blocks instead of braille; a terminal too small
# gets the whole message on the lines it has.
source "$ZOTREL_TESTLIB/zotrel.sh"
source "$ZOTREL_TESTLIB/tmux.sh"

tty_server zotrel-tty-sizes
# braille (U+2800..U+28FF) and the blocks (U+2580..U+259F) as blanks: what is left is the text layer
text_layer() { LC_ALL=C sed -e $'s/\xe2[\xa0-\xa3][\x80-\xbf]/ /g' -e $'s/\xe2\x96[\x80-\x9f]/ /g' -e 's/ *$//'; }
help_line="f10:終了"

# the start screen as the text layer has it: the reference
ref=$(zr_dir reference)
zr_run "$ref" "wait:5 shot:$ref/start S-F10"
zr_expect_rc "reference run: exit code" 0 "$ref"
text_layer < "$ref/start.txt" > "$ref/layer.txt"

# 80x24: rows 1..24 at their columns, no help line, nothing below
d=$(zr_dir small80x24)
tty_session s24 "$d" 80 24 -- "$ZOTREL_BIN"
if tty_wait "multi:"; then
  sleep 0.3
  tty_screen > "$d/raw.txt"
  text_layer < "$d/raw.txt" > "$d/screen.txt"
  head -n 24 "$ref/layer.txt" > "$d/expected.txt"
  if cmp -s "$d/expected.txt" "$d/screen.txt"; then zr_pass; else
    zr_fail "80x24: the terminal's rows differ from rows 1-24 of the text layer"
    diff "$d/expected.txt" "$d/screen.txt" | head -20
  fi
  if grep -qF "$help_line" "$d/raw.txt"; then zr_fail "80x24: the help line is shown"; else zr_pass; fi
  zr_expect_eq "80x24: the reference has the help line on row 25" 1 "$(sed -n 25p "$ref/start.txt" | grep -cF "$help_line")"
  "${tm[@]}" send-keys -t s24 S-F10
  tty_wait "--- ended" && zr_expect_eq "80x24: exit code" 0 "$(cat "$d/rc")"
fi

# 132x40 with a recording that fails (a full disk): the status line starts with it, and is
# wider than 80 columns with the levels after it
d=$(zr_dir wide)
tty_session wide "$d" 132 40 ZOTREL_VCD=/dev/full -- "$ZOTREL_BIN" /T1
if tty_wait "ZOTREL_VCD /dev/full failed"; then
  status=$(tty_screen | sed -n 26p)
  case "$status" in
    "ZOTREL_VCD /dev/full failed"*) zr_pass ;;
    *) zr_fail "132x40: the failing recording is not first on the status line: [$status]" ;;
  esac
  case "$status" in
    *"D0-7 "*|*"D "[01][01][01][01][01][01][01][01]" RTS"*) zr_pass ;;   # the levels, whole or compact
    *) zr_fail "132x40: no line levels after the failure on the status line: [$status]" ;;
  esac
  [ "${#status}" -gt 80 ] && zr_pass || zr_fail "132x40: the status line is cut at ${#status} columns: [$status]"
  if tty_screen | grep -qF "$help_line"; then zr_pass; else zr_fail "132x40: no help line"; fi
  "${tm[@]}" send-keys -t wide S-F10
  tty_wait "--- ended" && zr_expect_eq "132x40: exit code" 0 "$(cat "$d/rc")"
fi

# TERM=linux: the frame's rules and corners in blocks, not a single braille cell
d=$(zr_dir linux)
tty_session linux "$d" 100 30 TERM=linux -- "$ZOTREL_BIN"
if tty_wait "multi:"; then
  sleep 0.3
  tty_screen > "$d/raw.txt"
  if LC_ALL=C grep -q $'\xe2[\xa0-\xa3]' "$d/raw.txt"; then zr_fail "TERM=linux: braille on the screen"; else zr_pass; fi
  if LC_ALL=C grep -q $'\xe2\x96[\x80-\x9f]' "$d/raw.txt"; then zr_pass; else zr_fail "TERM=linux: no block characters for the graphics"; fi
  # the software loop (no /T): its rate on the status line
  sed -n 26p "$d/raw.txt" | grep -qE 'loop [0-9]+ ticks/s  [0-9]+ ticks' && zr_pass ||
    zr_fail "software loop: no ticks per second on the status line: [$(sed -n 26p "$d/raw.txt")]"
  text_layer < "$d/raw.txt" | head -n 25 > "$d/screen.txt"
  if cmp -s "$ref/layer.txt" "$d/screen.txt"; then zr_pass; else
    zr_fail "TERM=linux: the text layer moved"
    diff "$ref/layer.txt" "$d/screen.txt" | head -20
  fi
  "${tm[@]}" send-keys -t linux S-F10
  tty_wait "--- ended"
fi

# shrunk to 24x4 while running: the whole message, word by word, on the four lines
d=$(zr_dir shrunk)
tty_session shrunk "$d" 100 30 -- "$ZOTREL_BIN"
if tty_wait "multi:"; then
  "${tm[@]}" resize-window -t shrunk -x 24 -y 4
  message="ZOTREL needs a terminal of at least 80x24; this one is 24x4."
  for _ in $(seq 50); do
    shown=$(tty_screen | sed 's/ *$//' | paste -sd ' ' | sed 's/ *$//')
    [ "$shown" = "$message" ] && break
    sleep 0.1
  done
  zr_expect_eq "24x4: the message on the lines there are" "$message" "$shown"
  "${tm[@]}" resize-window -t shrunk -x 100 -y 30
  tty_wait "multi:" && zr_pass
  "${tm[@]}" send-keys -t shrunk S-F10
  tty_wait "--- ended" && zr_expect_eq "shrunk: exit code" 0 "$(cat "$d/rc")"
fi

zr_finish
