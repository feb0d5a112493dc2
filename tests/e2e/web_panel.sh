# The web panel in a real browser (Debian's chromium, headless, through chromedriver) against a
# headless ZOTREL at /T1 with ZOTREL_HTTP on the loopback of a network namespace of its own: the page's picture is the program's own
# pixel for pixel (the shot at start; the hard copy its COPY button makes after a change typed
# in the page and one made by SCPI), keys typed in the page change the table (SCPI and the VCD
# say so), a grid edit is CH<n>:ENTR, the table downloads byte for byte as MMEM:STOR writes it
# and uploads all or nothing, the running recording downloads, the page maps keys as the window
# does, and the identification parses
# and holds what *IDN? says.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
zr_handover
# root's own namespace where it can (the timer thread real-time, as on a bench, while chromium
# starts beside it), a user's elsewhere
ns=(unshare -n); [ "$(id -u)" -eq 0 ] || ns=(unshare -rn)
exec "${ns[@]}" sh -c 'ip link set lo up && exec /usr/bin/python3 -' <<'PY'
import os, re, time, urllib.request, urllib.error
import xml.etree.ElementTree as ET
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from scpi import *
from browser import *

d = workdir("web")
http = free_port()
start = os.path.join(d, "start")
z = Zotrel(d, args=["/T1"], keys="shot:%s" % start,
           env={"ZOTREL_HTTP": "127.0.0.1:%d" % http, "ZOTREL_VCD": os.path.join(d, "rec.vcd"),
                "ZOTREL_HARDCOPY": os.path.join(d, "copy%d.png"), "ZOTREL_TIMER_CATCHUP": "1000"})
base = "http://127.0.0.1:%d" % http
s = z.raw()
def q(message): return query_raw(s, message)

def get(path, data=None):
    try:
        with urllib.request.urlopen(urllib.request.Request(base + path, data=data), timeout=10) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()

# the identification, against *IDN? and the endpoint listening
status, body = get("/lxi/identification")
expect_eq("identification served", 200, status)
ns = {"l": "http://www.lxistandard.org/InstrumentIdentification/1.0"}
root = ET.fromstring(body)
idn = q("*IDN?").split(",")
expect_eq("identification: the facts of *IDN?", idn,
          [root.findtext("l:" + k, namespaces=ns) for k in ("Manufacturer", "Model", "SerialNumber", "FirmwareRevision")])
expect_eq("identification: the socket as it listens", ["TCPIP::127.0.0.1::%d::SOCKET" % z.port],
          [i.findtext("l:InstrumentAddressString", namespaces=ns) for i in root.findall("l:Interface", ns)])
status, welcome = get("/welcome")
expect("welcome page names the firmware and the socket",
       status == 200 and (">%s<" % idn[3]).encode() in welcome and b"TCPIP::127.0.0.1::%d::SOCKET" % z.port in welcome)

expect("the shot at start is written", wait_for_file(start + ".png"))
shot, w, h = png_rgb(start + ".png")
b = chromium()
open_panel(b, base + "/")
expect_eq("a loopback page controls", [True], page_state(b, "controls"))

def picture_is(rgb, what):
    # blinking text shows in the page half the time and always in the program's pictures: the
    # page is looked at until it shows its shown phase
    last = [None]
    def same():
        last[0] = differing_pixels(canvas_rgb(b), rgb)
        return last[0] == 0
    try:
        until(what, same, timeout=10, step=0.1)
        expect(what, True)
    except RuntimeError:
        expect(what, False, "%s pixels differ" % last[0])

expect_eq("the shot is 640x400", (640, 400), (w, h))
picture_is(shot, "the page's picture at start is the shot's, pixel for pixel")

# the page's key map, as the window's: by position, f11 STOP, f12 COPY, Ctrl-C the break, the
# keypad by NumLock, [ and ] by the layout's character
cases = [({"code": "F1", "key": "F1"}, "F1"), ({"code": "F3", "key": "F3", "shiftKey": True}, "S-F3"),
         ({"code": "F10", "key": "F10", "shiftKey": True, "ctrlKey": True}, "S-C-F10"),
         ({"code": "F11", "key": "F11"}, "Stop"), ({"code": "F12", "key": "F12"}, "Copy"),
         ({"code": "KeyC", "key": "c", "ctrlKey": True}, "Break"), ({"code": "Pause", "key": "Pause"}, "Stop"),
         ({"code": "Pause", "key": "Pause", "ctrlKey": True}, "Break"), ({"code": "Enter", "key": "Enter"}, "Return"),
         ({"code": "NumpadEnter", "key": "Enter"}, "Return"), ({"code": "Numpad8", "key": "8"}, "8"),
         ({"code": "Numpad8", "key": "ArrowUp"}, "Up"), ({"code": "Numpad3", "key": "PageDown"}, "PageDown"),
         ({"code": "Digit5", "key": "%", "shiftKey": True}, "S-5"), ({"code": "BracketLeft", "key": "["}, "["),
         ({"code": "Backslash", "key": "]"}, "]"), ({"code": "BracketRight", "key": "]", "shiftKey": True}, "S-]"),
         ({"code": "PageUp", "key": "PageUp", "ctrlKey": True}, "C-PageUp"), ({"code": "Escape", "key": "Escape"}, "Escape"),
         ({"code": "KeyQ", "key": "q"}, None), ({"code": "F13", "key": "F13"}, None)]
for event, name in cases:
    e = dict({"shiftKey": False, "ctrlKey": False}, **event)
    expect_eq("the page's key for %s" % event, name, b.execute_script("return zotrel.keyName(arguments[0])", e))

# keys typed in the page: the cursor right onto ch1's entry 1, ROLL UP three times: 1 -> 4
canvas = b.find_element(By.ID, "screen")
canvas.click()
ActionChains(b).send_keys(Keys.ARROW_RIGHT).perform()
for _ in range(3):
    ActionChains(b).send_keys(Keys.PAGE_UP).perform()
try:
    until("the keys' change", lambda: q("CH1:ENTR? 1") == "4")
    expect("keys typed in the page change the table (SCPI)", True)
except RuntimeError:
    expect("keys typed in the page change the table (SCPI)", False, q("CH1:ENTR? 1"))
changed_at = time.monotonic()
# the port log, a write a tick: ch1 (bit 0) now has a phase of 5 ticks each cycle (the entry's 4,
# and the tick that ends it), which the start table (every phase 1) has none of; the VCD shows
# the change in time, below
time.sleep(1.5)
lengths = [n for level, n in runs(port_writes(os.path.join(d, "port.log"), "40"), 0)]
expect_eq("the port log: ch1's phases before the keys were 1 tick", [1] * 20, lengths[1:21])
expect("the port log shows the keys' change: a phase of 5 ticks", lengths[-300:].count(5) >= 2, str(lengths[-300:]))
# the VCD in time: the cycle (the cycle wire's pulses, on the timer's deadline grid) was 139
# ticks, 139 ms at /T1, and is 142 with the entry 3 longer: each the mean over a span of cycles,
# from its first start to its last. A start late on a loaded machine (never early: the grid
# holds) lengthens one cycle and shortens the next by as much, so only the span's two ends
# move the mean, and by their lateness over the span's count
def cycle_starts():
    ident = None
    for line in open(os.path.join(d, "rec.vcd")):
        m = re.match(r"\$var wire 1 (\S+) cycle \$end", line.strip())
        if m: ident = m.group(1)
    return [t for t, c in vcd_changes(os.path.join(d, "rec.vcd")) if c.get(ident) == 1]
def mean_cycle(starts):
    return (starts[-1] - starts[0]) / (len(starts) - 1) if len(starts) > 1 else 0
before = cycle_starts()[1:12]
first = mean_cycle(before)
expect("the VCD: before the keys the cycle was 139 ms", len(before) == 11 and 137_000_000 < first < 141_000_000,
       str([y - x for x, y in zip(before, before[1:])]))
# the recorder writes behind (a thread of low priority): looked at until its last cycles are there
try:
    until("the VCD's cycles after the keys", lambda: 2_000_000 < mean_cycle(cycle_starts()[-10:]) - first < 4_000_000,
          timeout=30, step=0.5)
    expect("the VCD shows the keys' change: the cycle is 3 ms longer", True)
except RuntimeError:
    after = cycle_starts()[-10:]
    expect("the VCD shows the keys' change: the cycle is 3 ms longer", False,
           "%d then %s" % (first, [y - x for x, y in zip(after, after[1:])]))

# and one change made by SCPI
s.sendall(b"CH2:ENTR 2,9\n")
expect_eq("the SCPI change holds", "9", q("CH2:ENTR? 2"))

# COPY from the page's button: the program's own picture of the screen as it is now
b.find_element(By.CSS_SELECTOR, "button[data-key=Copy]").click()
copy = os.path.join(d, "copy1.png")
expect("COPY from the page makes a hard copy", wait_for_file(copy))
time.sleep(0.5)   # written whole: its size no longer grows
copied, w, h = png_rgb(copy)
expect("the hard copy differs from the shot at start (the changes show)", differing_pixels(copied, shot) > 0)
picture_is(copied, "the page's picture after a key's and SCPI's change is the program's, pixel for pixel")

# a grid edit is CH1:ENTR
b.execute_script("const i=document.getElementById('c1e5'); i.value='7'; i.dispatchEvent(new Event('change',{bubbles:true}));")
try:
    until("the grid edit", lambda: q("CH1:ENTR? 5") == "7")
    expect("a grid edit changes the entry", True)
except RuntimeError:
    expect("a grid edit changes the entry", False, q("CH1:ENTR? 5"))
until("the edit's answer", lambda: page_state(b, "edits")[0])
expect_eq("the edit's answer is no error", '0,"No error"', page_state(b, "edits")[0][-1])

# download: what MMEM:STOR writes, byte for byte
s.sendall(b'MMEM:STOR "STORED.DAT"\n')
expect_eq("MMEM:STOR", '0,"No error"', q("SYST:ERR?"))
status, table = get("/table.dat")
expect_eq("download served", 200, status)
expect("download is MMEM:STOR's file byte for byte", table == open(os.path.join(d, "STORED.DAT"), "rb").read())

# upload through the page's file input: all of it loaded, and downloaded again byte for byte
up = "ZOTREL DATA FILE\r\n5\t\t;wait\r\n3\t2\t;0\r\n" + "".join("%d\t%d\t;%d\r\n" % (j % 50 + 1, 100 - j % 30, j) for j in range(1, 140))
upload = os.path.join(d, "UP.DAT")
with open(upload, "w", newline="") as f:
    f.write(up)
b.find_element(By.ID, "file").send_keys(upload)
b.find_element(By.ID, "upload").click()
until("the upload's answer", lambda: [n for n in page_state(b, "notes")[0] if n.startswith("upload")])
expect_eq("the upload's answer", ['upload 0,"No error"'], [n for n in page_state(b, "notes")[0] if n.startswith("upload")])
expect_eq("the upload's multiplier", "5", q("MULT?"))
expect_eq("the upload's ch1", ["3"] + [str(j % 50 + 1) for j in range(1, 140)], q("CH1:DATA?").split(","))
status, table = get("/table.dat")
expect("the upload downloads again byte for byte", table == up.encode())

# a refused upload changes nothing
before = q("CH1:DATA?;CH2:DATA?;MULT?")
bad = up.replace("\r\n7\t94\t;6\r\n", "\r\n7\t99999\t;6\r\n")
status, answer = get("/table.dat", bad.encode())
expect_eq("an out-of-range upload is refused", 422, status)
expect("its answer is MMEM:LOAD's error", answer.startswith(b"-250,"), answer.decode(errors="replace"))
expect_eq("a refused upload changes nothing", before, q("CH1:DATA?;CH2:DATA?;MULT?"))

# the running recording
status, rec = get("/recording.vcd")
expect("the recording downloads as it is so far", status == 200 and rec.startswith(b"$") and
       open(os.path.join(d, "rec.vcd"), "rb").read()[:len(rec)] == rec)

b.quit()
s.close()
expect_eq("zotrel ends cleanly", 0, z.stop())
finish()
PY
