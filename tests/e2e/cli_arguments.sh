# The command line against the real binary: what it prints, its exit code, and in timer
# mode the count programmed into counter 0 of the 8253 (port 0x71, low byte then high).
source "$ZOTREL_TESTLIB/zotrel.sh"

F=$ZOTREL_FIXTURES/cli
range=$'Err:/Tｵﾌﾟｼｮﾝの範囲は 0.1～20 (mS)です\n'
readErr=$'Err:正常に読み出せませんでした\n'
badDefault=$'Err:ﾌｧｲﾙのﾃﾞｰﾀに異常があります\n'
option() { printf 'Err:ｵﾌﾟｼｮﾝ指定が間違っています (%s ?)\n' "$1"; }
announce() { printf 'Data file : %s\n' "$1"; }
help=$(tail -n +2 "$F/help.out"; printf x); help=${help%x}

# cli_case NAME EXIT_CODE STDOUT_AFTER_BANNER COUNT ARG...
#   COUNT: the two bytes written to 0x71 ("00 60"), "none" for no timer, "" unchecked.
#   The cwd holds a.dat, b.dat and whatever ZOTREL_CASE_DAT names as ZOTREL.DAT.
cli_case() {
  local name=$1 rc=$2 tail=$3 count=$4; shift 4
  local d; d=$(zr_dir "$name")
  cp "$F/a.dat" "$F/b.dat" "$d/"
  [ -n "${ZOTREL_CASE_DAT:-}" ] && cp "$F/$ZOTREL_CASE_DAT" "$d/ZOTREL.DAT"
  zr_run "$d" "S-F10" "$@"
  zr_expect_rc "$name: exit code" "$rc" "$d"
  { cat "$F/banner.out"; printf '%s' "$tail"; } > "$d/expected"
  zr_expect_file "$name: standard output" "$d/expected" "$d/stdout"
  if [ "$count" = none ]; then
    zr_expect_eq "$name: no timer programmed" "" "$(zr_outs "$d/port.log" 71 | tr '\n' ' ')"
  elif [ -n "$count" ]; then
    zr_expect_eq "$name: counter 0" "$count " "$(zr_outs "$d/port.log" 71 | tr '\n' ' ')"
  fi
}

#        name          rc  stdout after the banner        0x71     arguments
cli_case none           0  ""                              none
cli_case help           0  "$help"                         ""       /?
cli_case question       0  "$help"                         ""       '?'
cli_case questionx      0  "$help"                         ""       '?x'
cli_case help-first     0  "$help"                         ""       /? /X
cli_case slash-x        1  "$(option /X)"$'\n'             ""       /X
cli_case slash-lower-x  1  "$(option /x)"$'\n'             ""       /x
cli_case slash          1  "$(option /)"$'\n'              ""       /
cli_case slash-help-2   1  "$(option /?x)"$'\n'            ""       /?x
cli_case t-default      0  ""                              "00 60"  /T
cli_case t-lower-2.5    0  ""                              "00 18"  /t2.5
cli_case t-0.1          0  ""                              "f5 00"  /T0.1
cli_case t-20           0  ""                              "00 c0"  /T20
cli_case t-5ms          0  ""                              "00 30"  /T5ms
cli_case t-later-wins   0  ""                              "00 18"  /T5 /T2.5
cli_case t-20.01        1  "$range"                        none     /T20.01
cli_case t-0.09         1  "$range"                        none     /T0.09
cli_case t-0            1  "$range"                        none     /T0
cli_case t-abc          1  "$range"                        none     /Tabc
cli_case t-minus-5      1  "$range"                        none     /T-5
cli_case t-nan          1  "$range"                        none     /Tnan
cli_case t-inf          1  "$range"                        none     /Tinf
cli_case t-hex          1  "$range"                        none     /T0x10
cli_case t-hex-float    1  "$range"                        none     /T0x1p-3
cli_case t-exponent     0  ""                              "00 30"  /T5e0x
cli_case t-late-bad     1  "$range"                        none     /T5 /T30
cli_case a-help         0  "$(announce a.dat)"$'\n'"$help" ""       a.dat /?
cli_case a-b            0  "$(announce a.dat)"$'\n'"$(announce b.dat)"$'\n' none a.dat b.dat
cli_case a-then-bad     1  "$(announce a.dat)"$'\n'"$(option /X)"$'\n' "" a.dat /X
cli_case missing        1  "$(announce missing.dat)"$'\n'"$readErr" "" missing.dat
cli_case missing-help   1  "$(announce missing.dat)"$'\n'"$readErr" "" missing.dat /?
ZOTREL_CASE_DAT=bad-header.dat cli_case default-bad-header 1 "$badDefault" "" 
ZOTREL_CASE_DAT=bad-value.dat  cli_case default-bad-value  1 "$badDefault" ""
ZOTREL_CASE_DAT=bad-header.dat cli_case named-skips-default 0 "$(announce a.dat)"$'\n' "" a.dat

# the help that cannot be written (a full device) is a failure, told on standard error
for arg in /? '?'; do
  d=$(zr_dir "help-full-${arg//[\/?]/q}")
  rc=0
  (cd "$d" && exec env ZOTREL_DISPLAY=none timeout -k 1 10 "$ZOTREL_BIN" "$arg" > /dev/full 2> stderr) || rc=$?
  zr_expect_eq "help $arg into /dev/full: exit code" 1 "$rc"
  zr_expect_eq "help $arg into /dev/full: standard error" "zotrel: write error: No space left on device" "$(cat "$d/stderr")"
done

# both files loaded in order, the second overwriting what it reaches; f10 saves the result
# to ZOTREL.DAT of the cwd, not to either named file
d=$(zr_dir a-b-save)
cp "$F/a.dat" "$F/b.dat" "$d/"
zr_run "$d" "F10" a.dat b.dat
zr_expect_rc "a-b-save: exit code" 0 "$d"
zr_expect_file "a-b-save: ZOTREL.DAT" "$F/ab.expected" "$d/ZOTREL.DAT"
zr_expect_file "a-b-save: a.dat untouched" "$F/a.dat" "$d/a.dat"
zr_expect_file "a-b-save: b.dat untouched" "$F/b.dat" "$d/b.dat"

zr_finish
