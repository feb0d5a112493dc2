# Who may do what on the web panel: ZOTREL in one network namespace, a browser (chromium,
# headless) in another across a veth pair. A page from that peer only looks: its keys, its grid
# edits and its upload are refused and change nothing (SCPI, from the same peer, says so), while
# it still sees the screen and the table; the same page opened with ZOTREL_HTTP_TOKEN's token
# controls, one with a wrong token looks only. A peer outside ZOTREL_ALLOW gets nothing and is
# counted refused.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
source "$ZOTREL_TESTLIB/netns.sh"
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"

if ! zr_netns_pair; then
  echo "skipped: $zr_netns_why"
  exit 0
fi
a=$zr_ns_a b=$zr_ns_b
ip -n "$a" addr add 10.9.1.1/24 dev "$zr_if_a"
ip -n "$b" addr add 10.9.1.2/24 dev "$zr_if_b"
ip -n "$b" addr add 10.9.1.200/24 dev "$zr_if_b"

d=$(zr_dir peers)
token=bench-token-4711
(cd "$d" && exec ip netns exec "$a" env ZOTREL_DISPLAY=none ZOTREL_HTTP=10.9.1.1:8080 ZOTREL_SCPI=10.9.1.1:5025 \
   ZOTREL_HTTP_TOKEN=$token ZOTREL_ALLOW=10.9.1.0/25 ZOTREL_STATS="$d/stats.json" "$ZOTREL_BIN" /T1 > stdout 2> stderr) &
pid=$!
zr_at_exit "kill $pid 2>/dev/null"

export ZR_TOKEN=$token ZR_DIR=$d
zr_in "$b" /usr/bin/python3 - <<'PY'
import os, socket, time, urllib.request, urllib.error
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from scpi import expect, expect_eq, finish
from browser import *

token = os.environ["ZR_TOKEN"]
base = "http://10.9.1.1:8080"

def scpi(message, source="10.9.1.2"):
    s = socket.socket()
    s.settimeout(10)
    s.bind((source, 0))
    s.connect(("10.9.1.1", 5025))
    s.sendall(message.encode() + b"\n")
    data = b""
    while not data.endswith(b"\n"):
        data += s.recv(65536)
    s.close()
    return data.decode().strip()

deadline = time.monotonic() + 20
while time.monotonic() < deadline:
    try:
        scpi("*IDN?")
        break
    except OSError:
        time.sleep(0.1)
table = lambda: scpi("CH1:DATA?;CH2:DATA?;MULT?")
before = table()

b = chromium()
open_panel(b, base + "/")
expect_eq("a page from another machine only looks", [False], page_state(b, "controls"))
expect("it sees the screen", page_state(b, "screenFrames")[0] >= 1)
expect_eq("it sees the table", before.split(";")[0].split(","), [str(v) for v in page_state(b, "grid")[0]["ch1"]])
b.find_element(By.ID, "screen").click()
ActionChains(b).send_keys(Keys.ARROW_RIGHT).send_keys(Keys.PAGE_UP).send_keys(Keys.F10).perform()
for name in ["PageUp", "F10", "Return"]:
    b.execute_script("zotrel.send('K %s')" % name)
b.execute_script("zotrel.send('E 1 1 77'); zotrel.send('M 9');")
until("the refusals", lambda: len(page_state(b, "notes")[0]) >= 5)
expect("each is refused as look-only", all(n == "this page may only look" for n in page_state(b, "notes")[0]),
       str(page_state(b, "notes")[0]))
expect("the grid's cells are not editable", b.execute_script("return document.getElementById('c1e1').disabled"))
try:
    with urllib.request.urlopen(urllib.request.Request(base + "/table.dat", data=b"ZOTREL DATA FILE\r\n5\r\n"), timeout=10) as r:
        status = r.status
except urllib.error.HTTPError as e:
    status = e.code
expect_eq("an upload from it is refused", 403, status)
with urllib.request.urlopen(base + "/table.dat", timeout=10) as r:
    expect("it may download", r.status == 200 and r.read().startswith(b"ZOTREL DATA FILE\r\n"))
time.sleep(0.5)
expect_eq("nothing changed", before, table())
expect_eq("and the program still runs", "ZOTREL", scpi("*IDN?").split(",")[0])

b.get(base + "/?token=wrong-token-0000")
until("the page with a wrong token", lambda: (page_state(b, "gridAnswers")[0] or 0) >= 1)
expect_eq("a wrong token: it looks only", [False], page_state(b, "controls"))

b.get(base + "/?token=" + token)
until("the page with the token", lambda: (page_state(b, "gridAnswers")[0] or 0) >= 1)
expect_eq("the token: it controls", [True], page_state(b, "controls"))
b.execute_script("zotrel.send('E 1 1 77')")
until("its edit", lambda: scpi("CH1:ENTR? 1") == "77")
expect_eq("its grid edit changes the entry", "77", scpi("CH1:ENTR? 1"))
b.quit()

# outside ZOTREL_ALLOW (10.9.1.200 is not in 10.9.1.0/25): refused, before any page
s = socket.socket()
s.settimeout(10)
s.bind(("10.9.1.200", 0))
s.connect(("10.9.1.1", 8080))
s.sendall(b"GET /table.dat HTTP/1.1\r\nHost: x\r\n\r\n")
answer = b""
try:
    while True:
        piece = s.recv(4096)
        if not piece: break
        answer += piece
except (ConnectionResetError, socket.timeout):
    pass
expect("a peer outside ZOTREL_ALLOW gets no table", b"ZOTREL DATA FILE" not in answer and b"403" in answer.split(b"\r\n")[0],
       answer[:80].decode(errors="replace"))
finish()
PY
rc=$?
kill -TERM $pid 2>/dev/null
wait $pid
refused=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["refused_peers"])' "$d/stats.json" 2>&1)
[ "$refused" -ge 1 ] 2>/dev/null && zr_pass || zr_fail "the refused peer is counted in the statistics: [$refused]"
[ $rc = 0 ] || zr_fail "the browser's checks (above)"
zr_finish
