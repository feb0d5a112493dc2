# The terminal host under tmux: the start screen shows the text layer at its columns, and keys
# with their modifiers reach the program as the same keys of a key script do: both runs edit
# the start table and save it with f10, and the saved files must be the same. COPY writes its
# hard copy; the break and STOP leave the program running.
source "$ZOTREL_TESTLIB/zotrel.sh"
source "$ZOTREL_TESTLIB/tmux.sh"

tty_server zotrel-tty-keys

# tty_start DIR ARG...: zotrel in a 100x30 tmux pane, run from DIR; leaves DIR/rc and the
# terminal settings before and after (DIR/stty.before, DIR/stty.after)
tty_start() {
  local dir=$1; shift
  cat > "$dir/run.sh" << 'EOF'
cd "$1"; shift
stty -a > stty.before
"$@"
echo $? > rc
stty -a > stty.after
echo "--- ended"
exec sleep 600
EOF
  "${tm[@]}" new-session -d -x 100 -y 30 -s z env LC_ALL=C.UTF-8 ZOTREL_DISPLAY=tty \
    ZOTREL_HARDCOPY="$dir/copy-%d.png" bash "$dir/run.sh" "$dir" "$@"
}
tty_screen() { "${tm[@]}" capture-pane -p -t z "$@"; }
# tty_key KEY: one key as tmux names it (a single character is sent as it is); then a pause,
# because a redraw drains the keys typed while it runs, as on the machine
tty_key() {
  if [ ${#1} -eq 1 ]; then "${tm[@]}" send-keys -t z -l "$1"; else "${tm[@]}" send-keys -t z "$1"; fi
  sleep 0.25
}
# braille (U+2800..U+28FF) is the graphics below blank cells: as blanks the rows are the text layer
text_layer() { LC_ALL=C sed -e $'s/\xe2[\xa0-\xa3][\x80-\xbf]/ /g' -e 's/ *$//'; }

# the keys: as tmux sends them, and as the key script names them
pairs=(
  PPage PageUp    S-PPage S-PageUp    C-PPage C-PageUp    C-S-PPage S-C-PageUp
  NPage PageDown  S-NPage S-PageDown
  Right Right     PPage PageUp        S-Down S-Down       S-PPage S-PageUp
  C-Down C-Down   C-PPage C-PageUp    S-Up S-Up           S-PPage S-PageUp
  C-Up C-Up       Left Left           Left Left           S-Left S-Left
  PPage PageUp    S-Right S-Right     C-Right C-Right     C-Left C-Left
  PPage PageUp
  '[' '['         '{' 'S-['           C-] 'C-]'           'M-[' 'C-['
  '}' 'S-]'       ']' ']'             '[' '['
  C-Right C-Right Right Right         Right Right         Enter Return
  Right Right     2 2                 5 5                 7 7
  BSpace Backspace  Enter Return      9 9                 Escape Escape
  Left Left       Left Left           IC Insert           Right Right
  Right Right     DC Delete           Tab Tab             Home Home
  C-c Break       F11 Stop            F12 Copy            Escape Escape
  C-Down C-Down   KPEnter Return      F1 F1               C-F10 C-F10
  F10 F10
)
tmux_keys=() script_words=()
for ((i = 0; i < ${#pairs[@]}; i += 2)); do
  tmux_keys+=("${pairs[i]}")
  script_words+=("${pairs[i + 1]}")
done

# the same keys from a key script, headless: the reference
ref=$(zr_dir reference)
zr_run "$ref" "wait:5 shot:$ref/start ${script_words[*]}"
zr_expect_rc "key script run: exit code" 0 "$ref"

d=$(zr_dir tty)
tty_start "$d" "$ZOTREL_BIN"
tty_wait "multi:" || zr_finish
tty_wait "f10:終了" || zr_finish
sleep 0.3

# the start screen: every text cell at its column, the graphics around it in braille
tty_screen -S 0 -E 24 | text_layer > "$d/screen.txt"
text_layer < "$ref/start.txt" > "$d/expected.txt"
if cmp -s "$d/expected.txt" "$d/screen.txt"; then zr_pass; else
  zr_fail "start screen: the terminal's text differs from the text layer"
  diff "$d/expected.txt" "$d/screen.txt" | head -20
fi
tty_screen -S 0 -E 24 > "$d/raw.txt"
for art in $'\xe2\xa1\x8f' $'\xe2\xa0\x89'; do   # frame corners and rules: braille, not blanks
  if grep -qF "$art" "$d/raw.txt"; then zr_pass; else zr_fail "start screen: no braille $art for the frame"; fi
done
sleep 0.3

for key in "${tmux_keys[@]}"; do tty_key "$key"; done
tty_wait "--- ended" || zr_finish

zr_expect_eq "tty run: exit code" 0 "$(cat "$d/rc" 2> /dev/null)"
zr_expect_file "the tty keys edited the table as the key script did" "$ref/ZOTREL.DAT" "$d/ZOTREL.DAT"
if ls "$d"/copy-*.png > /dev/null 2>&1; then zr_pass; else zr_fail "F12 (COPY) wrote no hard copy"; fi
zr_expect_file "terminal settings after f10" "$d/stty.before" "$d/stty.after"

zr_finish
