# Eight pages of the web panel open at once in chromium for 10 s against ZOTREL at /T0.1: each
# gets the picture and the status line, the status line counts them, a ninth is refused as a
# ninth client is, and no tick is lost (the statistics at exit).
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
zr_handover
exec unshare -rn sh -c 'ip link set lo up && exec /usr/bin/python3 -' <<'PY'
import json, os, time
from scpi import *
from browser import *

d = workdir("pages")
http = free_port()
stats = os.path.join(d, "stats.json")
z = Zotrel(d, args=["/T0.1"],
           env={"ZOTREL_HTTP": "127.0.0.1:%d" % http, "ZOTREL_STATS": stats, "ZOTREL_TIMER_CATCHUP": "1000"})
b = chromium()
deadline = time.monotonic() + 20
while time.monotonic() < deadline:
    try:
        b.get("http://127.0.0.1:%d/" % http)
        break
    except Exception:
        time.sleep(0.2)
expect("the panel answers", deadline > time.monotonic(), z.stderr())
handles = [b.current_window_handle]
for _ in range(7):
    b.switch_to.new_window("tab")
    b.get("http://127.0.0.1:%d/" % http)
    handles.append(b.current_window_handle)
def each(script):
    out = []
    for h in handles:
        b.switch_to.window(h)
        out.append(b.execute_script(script))
    return out
until("every page's picture", lambda: all(n and n >= 1 for n in each("return window.zotrel && zotrel.screenFrames")), timeout=30)
expect("each of eight pages shows the screen", True)
until("the status line counting them", lambda: all("8 clients" in t for t in each("return document.getElementById('status').textContent")),
      timeout=20)
expect("each page's status line counts the eight", True)
b.switch_to.new_window("tab")
b.get("http://127.0.0.1:%d/" % http)
time.sleep(3)
expect_eq("a ninth page is refused, as a ninth client is", [False, 0], [b.execute_script("return zotrel.open"),
          b.execute_script("return zotrel.screenFrames")])
b.close()
b.switch_to.window(handles[0])
frames = each("return zotrel.frames")
time.sleep(10)
after = each("return zotrel.frames")
expect("every page kept getting pictures (the monitor moves)", all(a > f for a, f in zip(after, frames)), "%s -> %s" % (frames, after))
b.quit()
expect_eq("zotrel ends cleanly", 0, z.stop())
with open(stats) as f:
    s = json.load(f)
expect("ticks ran", s["ticks"] > 100000, str(s["ticks"]))
expect_eq("no tick lost with eight pages open", 0, s["lost_ticks"])
finish()
PY
