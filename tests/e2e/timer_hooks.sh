# The console hooks in the real program: COPY writes numbered PNG hard copies of the screen
# (ZOTREL_HARDCOPY) in both modes and the program goes on; STOP, the break key and SIGINT
# do nothing visible and the program goes on; %% in the pattern is a percent sign.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"

# png_size FILE: "WIDTHxHEIGHT" from the PNG header, or nothing when FILE is not a PNG
png_size() {
  [ -f "$1" ] || return 0
  [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || return 0
  local w h
  w=$(od -An -tu1 -j16 -N4 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
  h=$(od -An -tu1 -j20 -N4 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
  printf '%sx%s' "$w" "$h"
}

for mode in timer loop; do
  args=(); [ $mode = timer ] && args=(/T1)
  d=$(zr_dir copy-$mode)
  printf 'ms:200 Copy ms:100 Stop Break ms:100 Copy ms:100 S-F10\n' > "$d/keys.txt"
  zr_rc=0
  (cd "$d" && env ZOTREL_DISPLAY=none ZOTREL_KEYS="$d/keys.txt" ZOTREL_PORTLOG="$d/port.log" \
     ZOTREL_HARDCOPY="$d/copy-%d.png" timeout -k 5 60 "$ZOTREL_BIN" "${args[@]}" > "$d/stdout" 2> "$d/stderr") || zr_rc=$?
  zr_expect_rc "$mode: COPY, STOP and the break, then SHIFT-f10" 0 "$d"
  zr_expect_eq "$mode: first hard copy" 640x400 "$(png_size "$d/copy-1.png")"
  zr_expect_eq "$mode: second hard copy" 640x400 "$(png_size "$d/copy-2.png")"
  zr_expect_eq "$mode: no third hard copy" "" "$(ls "$d" | grep -c '^copy-3' | sed 's/^0$//')"
  zr_expect_eq "$mode: idle level last on 0x40" 00 "$(zr_last_out "$d/port.log" 40)"
done

# %% in the pattern stands for %
d=$(zr_dir percent-pattern)
printf 'ms:100 Copy ms:100 S-F10\n' > "$d/keys.txt"
zr_rc=0
(cd "$d" && env ZOTREL_DISPLAY=none ZOTREL_KEYS="$d/keys.txt" ZOTREL_HARDCOPY="$d/pct-%%-%d.png" \
   timeout -k 5 60 "$ZOTREL_BIN" /T1 > "$d/stdout" 2> "$d/stderr") || zr_rc=$?
zr_expect_rc "%% pattern: exit code" 0 "$d"
zr_expect_eq "%% pattern: hard copy name" 640x400 "$(png_size "$d/pct-%-1.png")"

# SIGINT is the break: the program goes on and still quits in order
d=$(zr_dir sigint)
zr_start "$d" /T1
sleep 0.5
kill -INT "$zr_pid" 2>/dev/null
sleep 0.3
kill -INT "$zr_pid" 2>/dev/null
sleep 0.3
if kill -0 "$zr_pid" 2>/dev/null; then zr_pass; else zr_fail "SIGINT ended the program"; fi
kill -TERM "$zr_pid" 2>/dev/null
zr_rc=0
wait "$zr_pid" || zr_rc=$?
zr_expect_rc "SIGINT, then SIGTERM: exit code" 0 "$d"
zr_expect_eq "SIGINT: idle level last on 0x40" 00 "$(zr_last_out "$d/port.log" 40)"

zr_finish
