#!/usr/bin/env bash
# A bad environment value or key script stops zotrel before anything starts: one line on
# standard error naming the variable (or the word and its line), nothing on standard output,
# exit code 1.
source "$ZOTREL_TESTLIB/zotrel.sh"
bin=$ZOTREL_BIN
work=$(zr_dir work)
cd "$work" || exit 1
failures=0

run() {  # run zotrel headless with extra environment assignments; sets rc, out, err
  env -u DISPLAY -u WAYLAND_DISPLAY ZOTREL_DISPLAY=none "$@" "$bin" </dev/null >out.txt 2>err.txt
  rc=$?
  out=$(cat out.txt)
  err=$(cat err.txt)
}

refused() {  # description, text the message must hold, assignments...
  local what=$1 needle=$2
  shift 2
  run "$@"
  local lines
  lines=$(wc -l <err.txt)
  if [[ $rc -ne 1 || -n $out || $lines -ne 1 || $err != *"$needle"* ]]; then
    echo "FAIL: $what: exit $rc, stdout [$out], stderr ($lines lines) [$err]; wanted exit 1, no output, one line with [$needle]"
    failures=$((failures + 1))
  fi
}

while read -r variable value; do
  [[ -z $variable ]] && continue
  [[ $value == '""' ]] && value=
  refused "$variable=$value" "$variable" "$variable=$value"
done <<'TABLE'
ZOTREL_DISPLAY ""
ZOTREL_DISPLAY foo
ZOTREL_SCALE ""
ZOTREL_SCALE 0
ZOTREL_SCALE abc
ZOTREL_SCALE 99
ZOTREL_SERIAL ""
ZOTREL_PARPORT ""
ZOTREL_GPIO ""
ZOTREL_VCD ""
ZOTREL_PORTLOG ""
ZOTREL_TIMER_CLOCK ""
ZOTREL_TIMER_CLOCK 3
ZOTREL_PIC_MASKS ""
ZOTREL_PIC_MASKS zz
ZOTREL_PIC_MASKS 1:2
ZOTREL_KEYS ""
ZOTREL_HARDCOPY ""
ZOTREL_HARDCOPY copy-%s.png
ZOTREL_STATS ""
TABLE

printf 'wait:2 Up\n# a comment\nDown Sideways\n' >bad.keys
refused "unknown script word" 'line 3: unknown word "Sideways"' ZOTREL_KEYS=bad.keys
refused "missing script" "ZOTREL_KEYS: $work/none.keys" ZOTREL_KEYS="$work/none.keys"

# a good script with a bad variable: the variable is named, the script never runs
printf 'S-F10\n' >good.keys
refused "bad variable beside a good script" ZOTREL_SCALE ZOTREL_KEYS=good.keys ZOTREL_SCALE=0

if [[ $failures -ne 0 ]]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "all refusals as expected"
