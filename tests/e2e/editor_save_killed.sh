# f10 in the real program, killed with SIGKILL at a random moment from start to exit: ZOTREL.DAT
# is afterwards the old file or the newly saved table, whole. ZOTREL_SAVEKILL_ROUNDS kills
# (20 by default; scripts/savekill.sh runs more).
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"

F=$ZOTREL_FIXTURES/cli
rounds=${ZOTREL_SAVEKILL_ROUNDS:-20}

# the new file: what f10 writes after loading b.dat; and how long such a run takes (the
# quickest of three), so that the kills spread over start-up, the save and the exit
span_us=
for r in 1 2 3; do
  d=$(zr_dir reference)
  cp "$F/a.dat" "$d/ZOTREL.DAT"
  cp "$F/b.dat" "$d/"
  t0=$(date +%s%N)
  zr_run "$d" "wait:50 F10" b.dat
  t1=$(date +%s%N)
  zr_expect_rc "reference run" 0 "$d"
  us=$(( (t1 - t0) / 1000 ))
  [ -z "$span_us" ] || [ "$us" -lt "$span_us" ] && span_us=$us
done
cp "$d/ZOTREL.DAT" "$zr_root/new.dat"
if cmp -s "$F/a.dat" "$zr_root/new.dat"; then zr_fail "the saved table is the old file"; zr_finish; fi

old=0 new=0 interrupted=0
for i in $(seq 1 "$rounds"); do
  d=$(zr_dir kill-$i)
  cp "$F/a.dat" "$d/ZOTREL.DAT"
  cp "$F/b.dat" "$d/"
  printf 'wait:50 F10\n' > "$d/keys.txt"
  (cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_KEYS="$d/keys.txt" "$ZOTREL_BIN" b.dat \
     > /dev/null 2>&1) &
  pid=$!
  delay_us=$(( (RANDOM * 32768 + RANDOM) % span_us ))
  sleep "$(printf '%d.%06d' $((delay_us / 1000000)) $((delay_us % 1000000)))"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if cmp -s "$d/ZOTREL.DAT" "$F/a.dat"; then old=$((old + 1))
  elif cmp -s "$d/ZOTREL.DAT" "$zr_root/new.dat"; then new=$((new + 1))
  else zr_fail "kill $i after ${delay_us} us: ZOTREL.DAT is neither the old file nor the new table"; continue
  fi
  zr_pass
  [ "$(ls -A "$d" | grep -c '^\.zotrel-[0-9]*-[0-9]*\.tmp$')" -gt 0 ] && interrupted=$((interrupted + 1))
  rm -rf "$d"
done
printf 'savekill: %d kills of zotrel within %d us: %d old file, %d new table, %d inside the save\n' \
  "$rounds" "$span_us" "$old" "$new" "$interrupted"
zr_finish
