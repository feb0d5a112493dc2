# Outside text echoed in messages shows its control characters as \xHH, so that a file name,
# an argument, an environment value or a key-script word cannot send sequences to the
# terminal; other bytes pass as they are (a Japanese name stays readable).
source "$ZOTREL_TESTLIB/zotrel.sh"

d=$(zr_dir visible)
esc=$'\e'
printf 'Up\n%s[2Jx\n' "$esc" > "$d/esc.keys"
# what | variable assignment or "" | argument or "" | stream | the expected line
while IFS='|' read -r what assign arg stream expected; do
  assign=${assign//ESC/$esc}; arg=${arg//ESC/$esc}; arg=${arg//BEL/$'\a'}; assign=${assign//TAB/$'\t'}
  rc=0
  (cd "$d" && exec env ZOTREL_DISPLAY=none ${assign:+"$assign"} timeout -k 1 10 "$ZOTREL_BIN" ${arg:+"$arg"} \
     < /dev/null > stdout 2> stderr) || rc=$?
  zr_expect_eq "$what: exit code" 1 "$rc"
  got=$(grep -F -- "${expected%%\\*}" "$d/$stream" | head -n 1)
  zr_expect_eq "$what: the line" "$expected" "$got"
  if grep -q "$esc" "$d/stdout" "$d/stderr"; then zr_fail "$what: an escape character reached the output"; else zr_pass; fi
done <<'CASES'
data file name||./aESC[31mred.dat|stdout|Data file : ./a\x1b[31mred.dat
Japanese data file name||./ソESC.dat|stdout|Data file : ./ソ\x1b.dat
option||/XESC]0;titleBEL|stdout|Err:ｵﾌﾟｼｮﾝ指定が間違っています (/X\x1b]0;title\x07 ?)
environment value|ZOTREL_SCALE=2ESC[2J||stderr|zotrel: ZOTREL_SCALE="2\x1b[2J": must be fit or a whole number from 1 to 8
device name|ZOTREL_VCD=/nonexistent/TABxESC||stderr|zotrel: ZOTREL_VCD: /nonexistent/\x09x\x1b: No such file or directory
key script word|ZOTREL_KEYS=esc.keys||stderr|zotrel: ZOTREL_KEYS: esc.keys line 2: unknown word "\x1b[2Jx"
CASES

zr_finish
