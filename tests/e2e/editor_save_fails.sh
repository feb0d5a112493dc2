# f10 into a save that fails: exit code 1, no idle levels written (the ports keep the last
# tick's bytes), and in timer mode the exit handlers still put the IRQ 0 mask back.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"

F=$ZOTREL_FIXTURES/cli
for mode in loop timer; do
  args=(); [ $mode = timer ] && args=(/T1)
  d=$(zr_dir fail-$mode)
  cp "$F/a.dat" "$d/"
  mkdir "$d/ZOTREL.DAT"           # nothing can be written under that name
  zr_run "$d" "wait:10 F10" "${args[@]}" a.dat
  zr_expect_rc "failed save $mode: exit code" 1 "$d"
  zr_expect_eq "failed save $mode: ZOTREL.DAT still the directory" yes "$([ -d "$d/ZOTREL.DAT" ] && echo yes || echo no)"
  last40=$(zr_last_out "$d/port.log" 40)
  # a tick always sets D5..D7; the idle level 0x00 would clear them
  zr_expect_eq "failed save $mode: last 0x40 write is a tick's" e0 "$(printf '%02x' $((0x${last40:-00} & 0xe0)))"
  if [ $mode = timer ]; then
    # an interrupt delivered as the mask is written still ends itself (0x20 on port 0x00) after it
    zr_expect_eq "failed save $mode: last access restores the IRQ 0 mask" "out 02" \
      "$(zr_accesses "$d/port.log" | grep -v -x 'out 00 20' | tail -n 1 | cut -d' ' -f1,2)"
  fi
  zr_expect_file "failed save $mode: a.dat untouched" "$F/a.dat" "$d/a.dat"
done

zr_finish
