# ZOTREL_RECORD_MAX stops each recording at its last whole line within the limit, says so at
# once and at exit, and the lines go on; a bad value is one line naming it (exit code 1). A
# recording on a file system with less than 5 % free space is told of once.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh" || exit 1

# waitFor FILE TEXT SECONDS: true once FILE holds TEXT
waitFor() {
  local i
  for i in $(seq 1 $(( $3 * 10 ))); do grep -qF -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

# a bad value: refused before anything is opened
while IFS='|' read -r value; do
  d=$(zr_dir bad)
  rc=0
  (cd "$d" && env ZOTREL_DISPLAY=none ZOTREL_RECORD_MAX="$value" ZOTREL_VCD=run.vcd timeout -k 5 30 "$ZOTREL_BIN" \
     < /dev/null > stdout 2> stderr) || rc=$?
  zr_expect_eq "ZOTREL_RECORD_MAX=$value: exit code" 1 "$rc"
  zr_expect_eq "ZOTREL_RECORD_MAX=$value: one line" \
    "1 zotrel: ZOTREL_RECORD_MAX=\"$value\": must be a number of bytes, at least 1, optionally with K, M or G (as 2G)" \
    "$(wc -l < "$d/stderr") $(cat "$d/stderr")"
  zr_expect_eq "ZOTREL_RECORD_MAX=$value: no recording made" no "$([ -e "$d/run.vcd" ] && echo yes || echo no)"
done <<'CASES'
0
2X
-1
K
1.5G
2 G
99999999999999999999
17179869184G
CASES

# the limit, in the software loop (megabytes a second) and at /T0.1; a file and a pipe
limit=65536
while IFS='|' read -r name args; do
  d=$(zr_dir "limit-$name")
  (set -o pipefail; cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_RECORD_MAX=64K ZOTREL_VCD="$d/run.vcd" ZOTREL_PORTLOG=- \
     "$ZOTREL_BIN" $args < /dev/null 2> "$d/stderr" | cat > "$d/port.log") &
  pid=$!
  for var in ZOTREL_VCD ZOTREL_PORTLOG; do
    waitFor "$d/stderr" "$var" 30 && zr_pass || zr_fail "$name: $var: the limit was not told"
  done
  # the lines go on past the limit: the program still answers a signal, and ends as it should
  kill -TERM $(pgrep -P "$pid" -x zotrel) 2>/dev/null
  rc=0; wait "$pid" || rc=$?
  zr_expect_eq "$name: exit code" 0 "$rc"
  for f in run.vcd:ZOTREL_VCD:"$d/run.vcd" port.log:ZOTREL_PORTLOG:-; do
    file=$d/${f%%:*}; rest=${f#*:}; var=${rest%%:*}; shown=${rest#*:}
    size=$(stat -c %s "$file")
    [ "$size" -le "$limit" ] && [ "$size" -gt $(( limit - 64 )) ] && zr_pass ||
      zr_fail "$name: $var: $size bytes, not the last whole line within $limit"
    zr_expect_eq "$name: $var: ends with a whole line" "0a" "$(tail -c 1 "$file" | od -An -tx1 | tr -d ' ')"
    zr_expect_eq "$name: $var: told at once and at exit" 2 \
      "$(grep -cF "$var $shown: ZOTREL_RECORD_MAX (65536 bytes) reached; the recording stopped at its last whole line, " "$d/stderr")"
  done
  zr_expect_eq "$name: every port log line whole" 0 "$(grep -cvE '^[0-9]+ (in|out) [0-9a-f]{2} [0-9a-f]{2}$' "$d/port.log")"
done <<'CASES'
software loop|
timer|/T0.1
CASES

# free space below 5 %: a small tmpfs of our own, nearly full, in a mount namespace of our own
if [ "$(id -u)" = 0 ] && unshare -m true 2> /dev/null; then
  while IFS='|' read -r name fill told; do
    d=$(zr_dir "space-$name")
    printf 'ms:1500 S-F10\n' > "$d/keys"
    rc=0
    unshare -m sh -c '
      { mkdir -p "$1/fs" && mount -t tmpfs -o size=4M zotrel-test "$1/fs"; } || exit 99
      [ "$2" = 0 ] || dd if=/dev/zero of="$1/fs/filler" bs=1K count="$2" status=none
      cd "$1" && exec env ZOTREL_DISPLAY=none ZOTREL_KEYS=keys ZOTREL_VCD="$1/fs/run.vcd" timeout -k 5 30 "$3" /T1 \
        < /dev/null > stdout 2> stderr' sh "$d" "$fill" "$ZOTREL_BIN" || rc=$?
    if [ "$rc" = 99 ]; then echo "skipped: no tmpfs mount in a namespace"; break; fi
    zr_expect_eq "$name: exit code" 0 "$rc"
    zr_expect_eq "$name: the warning" "$told" \
      "$(grep -c "^zotrel: ZOTREL_VCD $d/fs/run.vcd: the file system holding it has less than 5 % free space$" "$d/stderr")"
  done <<'CASES'
nearly full|3950|1
empty|0|0
CASES
else
  echo "skipped: the free-space case needs root and unshare -m"
fi
zr_finish
