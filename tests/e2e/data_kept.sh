# Data that must not be lost. A failed f10 keeps its message and exit code 1, and the session's
# table goes to a new rescue file (the first writable of $XDG_STATE_HOME/zotrel,
# $HOME/.local/state/zotrel, the temporary directory), named on standard error with the
# reason; the headless host shows the message after exit. A recording whose disk fills is
# reported while the program goes on, ends with a whole line, and the other sinks carry on.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"

F=$ZOTREL_FIXTURES/cli
keys="wait:10 PageUp Right S-PageUp wait:5 F10"   # edits that only the rescue file would keep

# the table as it should be: the same keys with a save that succeeds
ok=$(zr_dir control)
cp "$F/a.dat" "$ok/"
zr_run "$ok" "$keys" a.dat
zr_expect_rc "control: exit code" 0 "$ok"

# rescue_run NAME XDG HOME TMPDIR: f10 in a directory where ZOTREL.DAT is a directory
rescue_run() {
  local d=$1
  cp "$F/a.dat" "$d/"
  mkdir "$d/ZOTREL.DAT"
  printf '%s\n' "$keys" > "$d/keys.txt"
  zr_rc=0
  (cd "$d" && env ZOTREL_DISPLAY=none ZOTREL_KEYS="$d/keys.txt" XDG_STATE_HOME="$2" HOME="$3" TMPDIR="$4" \
     timeout -k 5 60 "$ZOTREL_BIN" a.dat > "$d/stdout" 2> "$d/stderr") || zr_rc=$?
}

# expect_rescued WHAT DIR RUN: one rescue file in DIR holding the session's table, and the one
# line on the run's standard error that names it
expect_rescued() {
  local what=$1 dir=$2 run=$3 rescued
  rescued=$(ls "$dir" 2> /dev/null | grep '^ZOTREL-[0-9]\{8\}-[0-9]\{6\}\.DAT$')
  zr_expect_eq "$what: one rescue file in $dir" 1 "$(printf '%s' "$rescued" | grep -c .)"
  [ -n "$rescued" ] && zr_expect_file "$what: the rescued table is the session's" "$ok/ZOTREL.DAT" "$dir/$rescued"
  zr_expect_eq "$what: one line on standard error" \
    "zotrel: ZOTREL.DAT: the table could not be saved (Is a directory); it is kept in $dir/$rescued" \
    "$(zr_stderr "$run/stderr")"
}

# where each choice leads: the first that can be written (a file in the way of a directory
# makes it unwritable)
while IFS='|' read -r name xdg home expect_dir; do
  d=$(zr_dir "rescue-$name")
  mkdir "$d/home" "$d/tmp"; : > "$d/blocked"
  rescue_run "$d" "$(eval echo "$xdg")" "$(eval echo "$home")" "$d/tmp"
  zr_expect_rc "$name: exit code" 1 "$d"
  expect_dir=$(eval echo "$expect_dir")
  expect_rescued "$name" "$expect_dir" "$d"
  zr_expect_eq "$name: the save's message shown after exit" "Err:ﾃﾞｰﾀﾌｧｲﾙ書き込みｴﾗｰ" "$(tail -n 1 "$d/stdout")"
  zr_expect_eq "$name: ZOTREL.DAT still the directory" yes "$([ -d "$d/ZOTREL.DAT" ] && echo yes || echo no)"
done <<'CASES'
state home|$d/state|$d/home|$d/state/zotrel
home|$d/blocked/x|$d/home|$d/home/.local/state/zotrel
temporary directory|$d/blocked/x|$d/blocked|$d/tmp
CASES

# nowhere to rescue it: said so, with the reason, and still the message and exit code 1
d=$(zr_dir rescue-nowhere)
: > "$d/blocked"
rescue_run "$d" "$d/blocked/x" "$d/blocked" "$d/blocked"
zr_expect_rc "nowhere: exit code" 1 "$d"
zr_expect_eq "nowhere: the line on standard error" \
  "zotrel: ZOTREL.DAT: the table could not be saved (Is a directory); it could not be rescued either (Not a directory)" \
  "$(cat "$d/stderr")"
zr_expect_eq "nowhere: the save's message shown after exit" "Err:ﾃﾞｰﾀﾌｧｲﾙ書き込みｴﾗｰ" "$(tail -n 1 "$d/stdout")"

# earlier rescue files of the same second are never replaced: the name takes a number
d=$(zr_dir rescue-taken)
mkdir -p "$d/state/zotrel"
for s in 0 1 2 3; do : > "$d/state/zotrel/ZOTREL-$(date -d "+$s sec" +%Y%m%d-%H%M%S).DAT"; done
rescue_run "$d" "$d/state" "$d/home" "$d/tmp"
zr_expect_eq "taken names: the earlier files still there and empty" 4 "$(find "$d/state/zotrel" -type f -empty | wc -l)"
zr_expect_eq "taken names: one file more, with the table" 1 \
  "$(for f in "$d/state/zotrel/"*.DAT; do cmp -s "$ok/ZOTREL.DAT" "$f" && echo "$f"; done | grep -c .)"

# the first place is on a full disk: the file can be made there but not written, and the
# table goes on to the next place instead of being lost (a private mount namespace)
d=$(zr_dir rescue-full)
mkdir "$d/full" "$d/tmp"; : > "$d/blocked"
cp "$F/a.dat" "$d/"; mkdir "$d/ZOTREL.DAT"; printf '%s\n' "$keys" > "$d/keys.txt"
zr_rc=0
unshare -rm sh -c 'mount -t tmpfs -o size=16k tmpfs "$1/full" || exit 99
  head -c 1M /dev/zero > "$1/full/filler" 2> /dev/null
  cd "$1" && exec env ZOTREL_DISPLAY=none ZOTREL_KEYS="$1/keys.txt" XDG_STATE_HOME="$1/full" HOME="$1/blocked" \
    TMPDIR="$1/tmp" timeout -k 5 60 "$2" a.dat > "$1/stdout" 2> "$1/stderr"' sh "$d" "$ZOTREL_BIN" || zr_rc=$?
zr_expect_rc "full disk first: exit code" 1 "$d"
expect_rescued "full disk first" "$d/tmp" "$d"

# a hard copy onto a full disk: the one line that says so, and nothing from the PNG library
# (on the terminal host its own line would land in the middle of the screen)
d=$(zr_dir copy-full)
mkdir "$d/full"
printf 'Copy wait:3 S-F10\n' > "$d/keys.txt"
zr_rc=0
unshare -rm sh -c 'mount -t tmpfs -o size=16k tmpfs "$1/full" || exit 99
  head -c 1M /dev/zero > "$1/full/filler" 2> /dev/null
  cd "$1" && exec env ZOTREL_DISPLAY=none ZOTREL_KEYS="$1/keys.txt" ZOTREL_HARDCOPY="$1/full/copy-%d.png" \
    timeout -k 5 60 "$2" > "$1/stdout" 2> "$1/stderr"' sh "$d" "$ZOTREL_BIN" || zr_rc=$?
zr_expect_rc "copy on a full disk: exit code" 0 "$d"
zr_expect_eq "copy on a full disk: one line on standard error" \
  "zotrel: COPY: $d/full/copy-1.png: no hard copy (No space left on device)" "$(zr_stderr "$d/stderr")"

# --- a recording to a pipe whose reader has gone -------------------------------------------
# The write fails (EPIPE, no SIGPIPE death): the recording stops, the lines go on to the idle
# levels of an orderly quit, and it is reported.
d=$(zr_dir pipe-recording)
printf 'ms:1500 S-F10\n' > "$d/keys.txt"
(cd "$d" && env ZOTREL_DISPLAY=none ZOTREL_VCD=- ZOTREL_PORTLOG="$d/port.log" ZOTREL_KEYS="$d/keys.txt" \
   timeout -k 5 60 "$ZOTREL_BIN" /T0.1 2> "$d/stderr"; echo $? > "$d/rc") | head -c 1000 > "$d/head"
zr_rc=$(cat "$d/rc")
zr_expect_rc "pipe: exit code of the orderly quit" 0 "$d"
zr_expect_eq "pipe: what the reader took" 1000 "$(wc -c < "$d/head")"
zr_expect_eq "pipe: reported" 1 "$(grep -c '^ZOTREL_VCD -: writing failed (Broken pipe); .* bytes lost$' "$d/stderr")"
zr_expect_eq "pipe: the orderly quit's idle levels" 27 "$(zr_last_out "$d/port.log" 32)"
# the recording on standard output is only the recording: the program's own lines (the banner,
# "Data file", a message at exit) go to standard error then
d=$(zr_dir stdout-recording)
cp "$F/a.dat" "$d/"
printf 'ms:300 S-F10\n' > "$d/keys.txt"
(cd "$d" && env ZOTREL_DISPLAY=none ZOTREL_VCD=- ZOTREL_KEYS="$d/keys.txt" timeout -k 5 60 "$ZOTREL_BIN" /T1 ./a.dat \
   > "$d/out.vcd" 2> "$d/stderr")
zr_expect_eq "standard output recording: it begins with the VCD header" '$version ZOTREL $end' "$(head -n 1 "$d/out.vcd")"
zr_expect_eq "standard output recording: the program's lines on standard error" "Data file : ./a.dat" \
  "$(grep -a '^Data file' "$d/stderr")"

# --- a recording on a full disk -------------------------------------------------------------
# In a private mount namespace a 64 KiB tmpfs holds the VCD; at /T0.1 it fills within a
# second. The failure is on standard error while the program still runs, the port log (on
# the real disk) keeps growing, the VCD ends with a whole line, and at exit it is reported.
if unshare -rm true 2> /dev/null; then
  d=$(zr_dir full-recording)
  mkdir "$d/m"
  unshare -rm bash -c '
    d=$1
    mount -t tmpfs -o size=64k tmpfs "$d/m" || exit 99
    (cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_VCD="$d/m/run.vcd" ZOTREL_PORTLOG="$d/port.log" \
       "$2" /T0.1 > "$d/stdout" 2> "$d/stderr") &
    pid=$!
    for i in $(seq 100); do grep -q "ZOTREL_VCD .*: writing failed" "$d/stderr" && break; sleep 0.1; done
    cp "$d/stderr" "$d/stderr.running"
    kill -0 $pid 2> /dev/null && echo yes > "$d/alive.after" || echo no > "$d/alive.after"
    s1=$(stat -c %s "$d/port.log"); sleep 0.5; s2=$(stat -c %s "$d/port.log")
    [ "$s2" -gt "$s1" ] && echo yes > "$d/log.grows" || echo no > "$d/log.grows"
    kill -TERM $pid; wait $pid; echo $? > "$d/rc"
    cp "$d/m/run.vcd" "$d/run.vcd"
  ' _ "$d" "$ZOTREL_BIN"
  zr_rc=$(cat "$d/rc")
  zr_expect_rc "full disk: exit code after SIGTERM" 0 "$d"
  reason="zotrel: ZOTREL_VCD $d/m/run.vcd: writing failed (No space left on device); the recording stopped at its last whole line"
  zr_expect_eq "full disk: said while running" 1 "$(grep -cF "$reason" "$d/stderr.running")"
  zr_expect_eq "full disk: the program went on" yes "$(cat "$d/alive.after")"
  zr_expect_eq "full disk: the port log went on" yes "$(cat "$d/log.grows")"
  zr_expect_eq "full disk: the port log ends with the idle levels" 27 "$(zr_last_out "$d/port.log" 32)"
  zr_expect_eq "full disk: reported at exit" 1 \
    "$(grep -c "^ZOTREL_VCD $d/m/run.vcd: writing failed (No space left on device); .* [0-9]* bytes lost$" "$d/stderr")"
  zr_expect_eq "full disk: the VCD ends with a line end" '\n' "$(tail -c 1 "$d/run.vcd" | od -An -c | tr -d ' ')"
  zr_expect_eq "full disk: every line of the VCD whole" "" \
    "$(sed -n '/^\$enddefinitions/,$p' "$d/run.vcd" | grep -vE '^(\$enddefinitions \$end|#[0-9]+|\$dumpvars|\$end|[01][a-zA-Z])$' | head -3)"
  zr_expect_eq "full disk: the recording holds its header" '$version ZOTREL $end' "$(head -n 1 "$d/run.vcd")"
else
  echo "skipped: the full disk (no private mount namespace)"
fi

zr_finish
