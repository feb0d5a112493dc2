# After f10 the user is told where the table went: one line on standard error, after the
# screen is closed, naming ZOTREL.DAT by its full path (f10 always saves there, whatever file
# the session began with; through a link of that name the name still). SHIFT-f10 and a save that fails say nothing of the kind, nor does
# a quit after a remote MMEM:STOR (its client was answered; the session's later edits are not
# in that file).
source "$ZOTREL_TESTLIB/zotrel.sh"

d=$(zr_dir f10)
mkdir "$d/patterns"
zr_start_table "$d/patterns/a.dat"
zr_run "$d" "wait:3 PageUp F10" ./patterns/a.dat
zr_expect_rc "f10: exit code" 0 "$d"
zr_expect_eq "f10: the saved file named on standard error" \
  "zotrel: the table was saved to $(cd "$d" && pwd -P)/ZOTREL.DAT" "$(grep 'saved to' "$d/stderr")"
zr_expect_eq "f10: the file is there" yes "$([ -f "$d/ZOTREL.DAT" ] && echo yes || echo no)"
zr_expect_eq "f10: a.dat untouched" yes "$(cmp -s "$d/patterns/a.dat" <(zr_start_table /dev/stdout) && echo yes || echo no)"

# ZOTREL.DAT a link of our own: the table goes where it leads, the link stays, and the line
# names the file saved as f10 names it, ZOTREL.DAT of the working directory
d=$(zr_dir f10-link)
mkdir "$d/patterns"
zr_start_table "$d/patterns/real.dat"
ln -s patterns/real.dat "$d/ZOTREL.DAT"
zr_run "$d" "wait:3 PageUp F10"
zr_expect_rc "f10 through a link: exit code" 0 "$d"
zr_expect_eq "f10 through a link: the line names ZOTREL.DAT" \
  "zotrel: the table was saved to $(cd "$d" && pwd -P)/ZOTREL.DAT" "$(grep 'saved to' "$d/stderr")"
zr_expect_eq "f10 through a link: the link kept" patterns/real.dat "$(readlink "$d/ZOTREL.DAT")"
zr_expect_eq "f10 through a link: the table where it leads" no \
  "$(cmp -s "$d/patterns/real.dat" <(zr_start_table /dev/stdout) && echo yes || echo no)"

d=$(zr_dir shiftf10)
zr_run "$d" "wait:3 PageUp S-F10"
zr_expect_rc "SHIFT-f10: exit code" 0 "$d"
zr_expect_eq "SHIFT-f10: nothing said of a save" "" "$(grep 'saved' "$d/stderr")"

d=$(zr_dir fails)
mkdir "$d/ZOTREL.DAT"   # a directory where the file would go: the save fails
zr_run "$d" "wait:3 F10"
zr_expect_rc "failed save: exit code" 1 "$d"
zr_expect_eq "failed save: no saved line" "" "$(grep 'saved to' "$d/stderr")"
# a remote store, then a quit by SIGTERM or an f10 that fails: no line claims the table saved
for how in sigterm failing-f10; do
  d=$(zr_dir "stored-then-$how")
  [ "$how" = failing-f10 ] && mkdir "$d/ZOTREL.DAT"
  (cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_SCPI="unix:$d/s.sock" "$ZOTREL_BIN" > stdout 2> stderr) &
  pid=$!
  for _ in $(seq 100); do [ -S "$d/s.sock" ] && break; sleep 0.05; done
  answer=$(printf 'MMEM:STOR "kept.dat"\nCH1:ENTR 1,7\n*OPC?\n' | timeout 5 socat -t 2 - "UNIX-CONNECT:$d/s.sock")
  zr_expect_eq "$how: the store done" 1 "$answer"
  if [ "$how" = sigterm ]; then
    kill -TERM "$pid"
  else
    printf 'KEY F10\n' | timeout 5 socat -t 1 - "UNIX-CONNECT:$d/s.sock" > /dev/null
  fi
  for _ in $(seq 100); do kill -0 "$pid" 2> /dev/null || break; sleep 0.05; done
  wait "$pid"
  zr_expect_eq "$how after a remote store: the store's file is there" yes "$([ -f "$d/kept.dat" ] && echo yes || echo no)"
  zr_expect_eq "$how after a remote store: no saved line" "" "$(grep 'saved to' "$d/stderr")"
done
zr_finish
