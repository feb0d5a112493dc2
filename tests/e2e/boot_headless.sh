#!/usr/bin/env bash
# Headless start (ZOTREL_DISPLAY=none, and chosen by itself with neither display nor
# terminal): the key script types, takes a shot and quits with SHIFT-f10; the idle levels
# are the last port writes and ZOTREL.DAT is left alone.
source "$ZOTREL_TESTLIB/zotrel.sh"
bin=$ZOTREL_BIN
work=$(zr_dir work)
cd "$work" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for display in none automatic; do
  rm -f ports.log shot.* ZOTREL.DAT
  printf 'wait:5 Up Down\nshot:%s/shot   # the screen as it is\nS-F10\n' "$work" >run.keys
  assign=(ZOTREL_KEYS=run.keys ZOTREL_PORTLOG=ports.log)
  [[ $display == none ]] && assign+=(ZOTREL_DISPLAY=none)
  env -u DISPLAY -u WAYLAND_DISPLAY -u ZOTREL_DISPLAY "${assign[@]}" timeout 60 "$bin" </dev/null >out.txt 2>err.txt
  rc=$?
  [[ $rc -eq 0 ]] || fail "$display: exit $rc; stderr: $(cat err.txt)"
  head -n1 out.txt | grep -q '^\* PC-9801用ﾊﾟﾙｽ列発生ﾌﾟﾛｸﾞﾗﾑ' || fail "$display: no banner in UTF-8: $(head -n1 out.txt)"
  [[ -e ZOTREL.DAT ]] && fail "$display: SHIFT-f10 wrote ZOTREL.DAT"

  for ext in txt attr; do
    [[ -f shot.$ext ]] || { fail "$display: no shot.$ext"; continue; }
    lines=$(wc -l <shot.$ext)
    [[ $lines -eq 25 ]] || fail "$display: shot.$ext has $lines lines"
  done
  if [[ -f shot.attr ]]; then
    bad=$(grep -cvE '^([0-9a-f]{3} ){79}[0-9a-f]{3}$' shot.attr)
    [[ $bad -eq 0 ]] || fail "$display: $bad lines of shot.attr are not 80 three-digit attributes"
  fi
  if [[ -f shot.txt ]]; then
    short=$(LC_ALL=C.UTF-8 awk 'length($0) < 40' shot.txt | wc -l)
    [[ $short -eq 0 ]] || fail "$display: shot.txt has trimmed lines"
  fi

  last=$(grep -E ' out (40|32) ' ports.log | tail -n2 | awk '{print $3, $4}' | tr '\n' ' ')
  [[ ${last,,} == "40 00 32 27 " ]] || fail "$display: last port writes [$last], wanted 40 00 then 32 27"
done

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "headless runs as expected"
