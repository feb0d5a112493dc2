# Many and hostile clients at /T0.1: 8 clients write entries and query for 10 s while a 9th is
# refused, every answer in order, the table at the end the last writes, no tick lost; then
# garbage, a 10 MB line, a connect-and-drop loop and a client that never reads, while a good
# client's round trips stay short and the outputs keep their ticks.
# Not labelled "threads": under ThreadSanitizer's pace its timing does not hold (a run there
# reported no race).
source "$ZOTREL_TESTLIB/zotrel.sh"
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
zr_handover   # the Python below removes the scratch directory at its exit
exec /usr/bin/python3 - <<'PY'
import json, os, re, socket, threading, time
import pyvisa
from scpi import *

SECONDS = float(os.environ.get("ZOTREL_STRESS_SECONDS", "10"))
d = workdir("stress")
# What the clients may not do is hold the timer: a tick that waits on the server (a lock the main
# flow keeps while it parses or answers, a write into a socket) comes late by as long as the client
# holds it, and at the end the ticks fall short of the deadlines or are folded away. The machine's
# own stalls (a loaded machine, a VM that is not scheduled) pass tens of ms and would fold ticks at
# any bound of that size, clients or not; at a catch-up bound of 1 s every such stall is caught up,
# and a lost tick means the timer was held for more than a second, as a client that blocks it for
# the length of its flood or of its unread answers does.
z = Zotrel(d, args=["/T0.1"], env={"ZOTREL_STATS": os.path.join(d, "stats.json"), "ZOTREL_TIMER_CATCHUP": "1000"})

def answers(sock, buffer, n):
    """n answer lines from sock, with what is left over in buffer[0]."""
    out = []
    while len(out) < n:
        while b"\n" in buffer[0] and len(out) < n:
            line, buffer[0] = buffer[0].split(b"\n", 1)
            out.append(line.decode())
        if len(out) < n:
            chunk = sock.recv(65536)
            if not chunk:
                raise EOFError("closed")
            buffer[0] += chunk
    return out

results = [None] * 8
sockets = [z.raw(timeout=10) for k in range(8)]
for k, sock in enumerate(sockets):   # all eight in their slots before the 9th comes
    expect_eq("client %d is served" % k, "1", query_raw(sock, "*OPC?"))

def hammer(k):
    channel = k % 2 + 1
    entries = list(range(1 + (k // 2) * 30, 1 + (k // 2) * 30 + 30))
    last = {}
    sent = wrong = 0
    try:
        s = sockets[k]
        buf = [b""]
        end = time.monotonic() + SECONDS
        n = 0
        while time.monotonic() < end:
            batch, expected = [], []
            for i in range(8):   # pipelined: eight messages out before their answers come back
                n += 1
                e = entries[n % len(entries)]
                v = (n * 7 + k * 1000) % 9999 + 1
                last[e] = v
                batch.append("CH%d:ENTR %d,%d;CH%d:ENTR? %d;*OPC?" % (channel, e, v, channel, e))
                expected.append("%d;1" % v)
            s.sendall(("\n".join(batch) + "\n").encode())
            got = answers(s, buf, len(batch))
            sent += len(batch)
            wrong += sum(1 for a, b in zip(got, expected) if a != b)
            if wrong:
                break
        errors = query_raw(s, "SYST:ERR?")
        s.close()
        results[k] = (channel, last, sent, wrong, errors)
    except Exception as ex:
        results[k] = ex

threads = [threading.Thread(target=hammer, args=(k,)) for k in range(8)]
for t in threads:
    t.start()
time.sleep(0.5)
# the 9th: closed at once, no answer
ninth = socket.create_connection(("127.0.0.1", z.port), timeout=5)
try:
    ninth.sendall(b"*IDN?\n")
    got = ninth.recv(100)
except OSError:
    got = b""
ninth.close()
expect_eq("a 9th client is closed without an answer", b"", got)
for t in threads:
    t.join(SECONDS + 30)

for k, r in enumerate(results):
    if isinstance(r, Exception) or r is None:
        fail("client %d: %r" % (k, r))
        continue
    channel, last, sent, wrong, errors = r
    print("client %d: %d messages of three commands in %.0f s" % (k, sent, SECONDS))
    expect_eq("client %d: every answer in order" % k, 0, wrong)
    expect_eq("client %d: no error" % k, '0,"No error"', errors)

inst = z.visa()
tables = {1: inst.query("CH1:DATA?").split(","), 2: inst.query("CH2:DATA?").split(",")}
mismatch = []
for r in results:
    if isinstance(r, tuple):
        channel, last = r[0], r[1]
        for e, v in last.items():
            if tables[channel][e] != str(v):
                mismatch.append((channel, e, v, tables[channel][e]))
expect("the table at the end holds every client's last writes", not mismatch, str(mismatch[:5]))
inst.close()

# ---- hostile clients beside a good one
stop = threading.Event()
trips = []
def good():
    """Round trips until the hostile clients are done; one that gets no answer in 10 s is held."""
    good.error = None
    s = z.raw(timeout=10)
    try:
        while not stop.is_set():
            t = time.perf_counter()
            query_raw(s, "CH1:ENTR? 1;TIM?", timeout=10)
            trips.append(time.perf_counter() - t)
            time.sleep(0.005)
    except Exception as ex:
        good.error = ex
    s.close()

def garbage():
    s = z.raw()
    rnd = bytes(range(256)) * 64
    for i in range(40):
        s.sendall(rnd[i * 37 % 256:] + b"\n")
    garbage.error = query_raw(s, "SYST:ERR?")
    garbage.idn = query_raw(s, "*IDN?")
    s.close()

def long_line():
    s = z.raw(timeout=30)
    chunk = b"CH1:DATA " + b"1," * (512 * 1024)
    sent = 0
    while sent < 10 * 1024 * 1024:
        s.sendall(chunk)
        sent += len(chunk)
    s.sendall(b"1\n")
    long_line.error = query_raw(s, "SYST:ERR?", timeout=30)
    long_line.after = query_raw(s, "SYST:ERR?", timeout=30)
    s.close()

def churn():
    n = 0
    end = time.monotonic() + 3
    while time.monotonic() < end:
        try:
            c = socket.create_connection(("127.0.0.1", z.port), timeout=2)
            if n % 3 == 0:
                c.sendall(b"*IDN?\n")
            c.close()
            n += 1
        except OSError:
            pass
    churn.count = n

def deaf():
    """Queries, and never a read: the end comes as a reset while it goes on sending."""
    s = socket.create_connection(("127.0.0.1", z.port), timeout=10)
    dropped = False
    end = time.monotonic() + 20
    try:
        while time.monotonic() < end:
            s.sendall(b"CH1:DATA?;CH2:DATA?\n" * 16)
    except socket.timeout:
        pass   # held back, and never dropped
    except OSError:
        dropped = True
    deaf.dropped = dropped
    s.close()

inst = z.visa()
ticks_before = int(inst.query("TIM?").split(",")[1])
table_before = (inst.query("CH1:DATA?"), inst.query("CH2:DATA?"), inst.query("MULT?"))
inst.close()
g = threading.Thread(target=good)
g.start()
others = [threading.Thread(target=f) for f in (garbage, long_line, churn, deaf)]
for t in others:
    t.start()
for t in others:
    t.join(60)
stop.set()
g.join(20)
# the hostile clients have just gone: a connect that comes before the network thread has seen
# them go finds every slot taken and is closed at once, as a 9th client is; it tries again
inst = None
deadline = time.monotonic() + 20
while inst is None:
    inst = z.visa()
    try:
        tim = inst.query("TIM?").split(",")
    except (OSError, pyvisa.errors.VisaIOError):
        inst.close()
        inst = None
        if time.monotonic() > deadline:
            raise
        time.sleep(0.2)
expect("the timer ticked on through the hostile clients", int(tim[1]) > ticks_before + 10000, "%s -> %s" % (ticks_before, tim[1]))
expect("the good client went on (%d round trips)" % len(trips), len(trips) > 50)
expect("every round trip of the good client was answered", getattr(good, "error", 1) is None,
       repr(getattr(good, "error", "no run")))
expect("no round trip of the good client waited on another client (longest %.3f s)" % max(trips or [9]),
       trips and max(trips) < 2.0)
expect("garbage: an error is queued", getattr(garbage, "error", "0").split(",")[0] in ("-102", "-113"),
       getattr(garbage, "error", "none"))
expect_eq("garbage: the connection stays", True, getattr(garbage, "idn", "").startswith("ZOTREL,"))
expect_eq("10 MB line: -223, the connection stays", "-223", getattr(long_line, "error", "none").split(",")[0])
expect_eq("10 MB line: one error for it", '0,"No error"', getattr(long_line, "after", "none"))
print("connect and drop: %d rounds" % getattr(churn, "count", 0))
expect_eq("a client that does not read is disconnected", True, getattr(deaf, "dropped", False))
expect("the hostile clients changed nothing of the table",
       (inst.query("CH1:DATA?"), inst.query("CH2:DATA?"), inst.query("MULT?")) == table_before)
inst.write("CH1:ENTR 3,77")
expect_eq("a client after all of it is served", "77", inst.query("CH1:ENTR? 3"))
inst.close()
expect_eq("SIGTERM ends it with code 0", 0, z.stop())

stats = json.load(open(os.path.join(d, "stats.json")))
expected_ticks = stats["elapsed_ns"] / stats["period_ns"]
expect("no tick lost: %d ticks in %.0f periods" % (stats["ticks"], expected_ticks),
       abs(stats["ticks"] - expected_ticks) <= 2)
if "lost_ticks" in stats:
    expect_eq("no tick folded away", 0, stats["lost_ticks"])
print("stats: ticks %d, late %d, p99 %.0f ns, max %.0f ns" % (stats["ticks"], stats["late_ticks"],
      stats["lateness_ns"]["p99"], stats["lateness_ns"]["max"]))
finish()
PY
