#!/usr/bin/env bash
# docs/web-panel.png, the README's picture of the web panel: chromium (headless, Debian's, as the
# tests drive it) showing the front panel of ZOTREL playing docs/example.dat at /T1, in a network
# namespace of the script's own.
# usage: scripts/web-picture.sh [BUILD_DIR]   (needs chromium, chromium-driver, python3-selenium)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${1:-$ROOT/build}/zotrel
[ -x "$BIN" ] || { echo "no $BIN: build ZOTREL first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$ROOT/docs/example.dat" "$work/example.dat"
export ZOTREL_BIN=$BIN ZR_WORK=$work ZR_OUT=$ROOT/docs/web-panel.png PYTHONPATH=$ROOT/tests/e2e/lib
unshare $([ "$(id -u)" = 0 ] && echo -n || echo -rn) sh -c 'ip link set lo up && exec /usr/bin/python3 -' <<'PY'
import os, subprocess, time
from browser import chromium, open_panel
work = os.environ["ZR_WORK"]
env = dict(os.environ, ZOTREL_DISPLAY="none", ZOTREL_HTTP="127.0.0.1:8080", ZOTREL_VCD="example.vcd",
           ZOTREL_TIMER_CATCHUP="1000")
z = subprocess.Popen([os.environ["ZOTREL_BIN"], "/T1", "./example.dat"], cwd=work, env=env,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    b = chromium(1240, 880)
    for _ in range(100):
        try:
            open_panel(b, "http://127.0.0.1:8080/")
            break
        except Exception:
            time.sleep(0.1)
    for k in ["Down"] * 7 + ["Right", "Right"]:   # the cursor on ch2 entry 2, as the window's picture has it
        b.execute_script("zotrel.key(arguments[0])", k)
        time.sleep(0.05)
    time.sleep(3.5)                               # three seconds of the pattern in the monitor
    b.save_screenshot(os.environ["ZR_OUT"])
    b.quit()
finally:
    z.terminate()
    z.wait()
PY
echo "docs/web-panel.png written"
