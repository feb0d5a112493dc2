# ZOTREL_DISPLAY=sdl where no window can open: besides the program's own graphics error, one
# English line on standard error says why, and the exit code is 1.
source "$ZOTREL_TESTLIB/zotrel.sh"
graphics_error="Err:ｸﾞﾗﾌｨｯｸﾄﾞﾗｲﾊﾞｰのｴﾗｰで処理を中止します"

while IFS='|' read -r name display why; do
  d=$(zr_dir "$name")
  zr_rc=0
  (cd "$d" && env -u DISPLAY -u WAYLAND_DISPLAY ${display:+DISPLAY=$display} ZOTREL_DISPLAY=sdl \
     timeout -k 5 30 "$ZOTREL_BIN" > stdout 2> stderr) || zr_rc=$?
  zr_expect_rc "$name: exit code" 1 "$d"
  grep -qF -- "$why" "$d/stderr" && zr_pass || zr_fail "$name: no [$why] on standard error: $(cat "$d/stderr")"
  cat "$d/stdout" "$d/stderr" | grep -qF "$graphics_error" && zr_pass || zr_fail "$name: the program's graphics error is missing"
done << 'CASES'
unset||ZOTREL_DISPLAY=sdl: no window: neither DISPLAY nor WAYLAND_DISPLAY is set: there is no display to open a window on.
unreachable|:97|ZOTREL_DISPLAY=sdl: no window: the display :97 cannot be reached:
CASES
zr_finish
