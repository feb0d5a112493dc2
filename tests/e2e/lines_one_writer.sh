# One writer per file, with two real instances: while one ZOTREL records out.vcd, a port log
# and its statistics, a second that names any of them is refused at start-up (exit code 1) with
# the first's process id, and the first's file is left whole and still growing (never emptied
# by the refused one). Two in one folder with separate files both run, and the second warns
# that F10 saves the same ZOTREL.DAT. The lock goes with the process: after the first quits,
# the same names are taken at once.
source "$ZOTREL_TESTLIB/zotrel.sh"
set -o pipefail

d=$(zr_dir one)
zr_start_table "$d/table.dat"
printf 'ms:300 S-F10\n' > "$d/quit.keys"   # a short run, quit without saving

# start_first: the first instance, recording all three, in the background; pid in first
start_first() {
  (cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_VCD=out.vcd ZOTREL_PORTLOG=port.log ZOTREL_STATS=stats.json \
     "$ZOTREL_BIN" /T1 table.dat < /dev/null > "$d/first.out" 2> "$d/first.err") &
  first=$!
  zr_at_exit "kill $first 2> /dev/null"
  for _ in $(seq 1 300); do   # the recording has begun: its header is in the file
    grep -q '^\$enddefinitions' "$d/out.vcd" 2> /dev/null && return 0
    sleep 0.1
  done
  zr_fail "the first instance never began its recording"
}

# second NAME VARIABLE=VALUE...: a second instance in the same folder; stderr in second.err
second() {
  local name=$1; shift
  zr_rc=0
  (cd "$d" && env ZOTREL_DISPLAY=none ZOTREL_KEYS="$d/quit.keys" "$@" timeout -k 5 60 "$ZOTREL_BIN" /T1 table.dat \
     < /dev/null > "$d/second.out" 2> "$d/second.err") || zr_rc=$?
}

start_first
head_before=$(sed -n '1,/^\$enddefinitions/p' "$d/out.vcd")
cases=(
  "ZOTREL_VCD|out.vcd|ZOTREL_VCD=out.vcd"
  "ZOTREL_PORTLOG|port.log|ZOTREL_PORTLOG=port.log"
  "ZOTREL_STATS|stats.json|ZOTREL_STATS=stats.json"
  "ZOTREL_VCD|out.vcd|ZOTREL_VCD=./out.vcd"            # another spelling of the same file
)
for c in "${cases[@]}"; do
  IFS='|' read -r variable file setting <<< "$c"
  size_before=$(stat -c %s "$d/$file")
  second "$setting" "$setting"
  zr_expect_rc "$setting: refused" 1 "$d"
  shown=${setting#*=}
  grep -qxF "zotrel: $variable: $shown: another ZOTREL (process $first) is writing it" "$d/second.err" && zr_pass ||
    zr_fail "$setting: no refusal naming process $first: $(cat "$d/second.err")"
  size_after=$(stat -c %s "$d/$file")
  [ "$size_after" -ge "$size_before" ] && zr_pass || zr_fail "$setting: the first's $file shrank from $size_before to $size_after bytes"
done
zr_expect_eq "the first's recording keeps its header" "$head_before" "$(sed -n '1,/^\$enddefinitions/p' "$d/out.vcd")"
kill -0 "$first" 2> /dev/null && zr_pass || zr_fail "the first instance ended"

# separate files in the same folder: it runs, and warns of the data file they share
second "own files" ZOTREL_VCD=mine.vcd
zr_expect_rc "own files: runs" 0 "$d"
grep -qxF "zotrel: another ZOTREL (process $first) runs in this folder: F10 saves the same ZOTREL.DAT" "$d/second.err" &&
  zr_pass || zr_fail "no warning of the shared folder: $(cat "$d/second.err")"
grep -q '^\$enddefinitions' "$d/mine.vcd" && zr_pass || zr_fail "the second's own recording is missing"

# the first quits: its files are whole, and the names are free for the next at once
kill -TERM "$first"
wait "$first"; rc=$?
zr_expect_eq "the first quits in order" 0 "$rc"
grep -q '"ticks"' "$d/stats.json" && zr_pass || zr_fail "the first's statistics are not whole: $(head -c 200 "$d/stats.json")"
: > "$d/second.err"
second "after the first" ZOTREL_VCD=out.vcd ZOTREL_STATS=stats.json
zr_expect_rc "after the first: runs" 0 "$d"
grep -q 'another ZOTREL' "$d/second.err" && zr_fail "after the first: still refused or warned: $(cat "$d/second.err")" || zr_pass

# a folder of its own: no warning
e=$(zr_dir apart)
zr_start_table "$e/table.dat"
(cd "$e" && env ZOTREL_DISPLAY=none ZOTREL_KEYS="$d/quit.keys" timeout -k 5 60 "$ZOTREL_BIN" /T1 table.dat < /dev/null > "$e/out" 2> "$e/err")
grep -q 'another ZOTREL' "$e/err" && zr_fail "a folder of its own: warned: $(cat "$e/err")" || zr_pass

zr_finish
