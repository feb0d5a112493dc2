# Hostile clients on the VXI-11 instrument's ports at /T0.1, in a network namespace of its own:
# 8 VXI-11 links write and query while garbage, oversized fragments, unknown
# programs, versions and procedures, lengths past the message and a record left half sent come
# in on the core, abort and portmapper ports; then links made and dropped in a loop, a link
# that asks and never reads, and a connection that never reads its replies. Each costs only
# itself: every answer in order, a good link served after it all, no tick lost (TIMer?'s lost
# field and the stats).
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
# a tmpfs on /run of its own: a portmapper of the machine (rpcbind's socket) is not seen
ns=(unshare -nm); [ "$(id -u)" -eq 0 ] || ns=(unshare -rnm)
exec "${ns[@]}" sh -c 'mount -t tmpfs tmpfs /run && ip link set lo up && exec /usr/bin/python3 -' <<'PY'
import json, os, socket, struct, threading, time
from scpi import *
from vxi11 import *

SECONDS = float(os.environ.get("ZOTREL_STRESS_SECONDS", "6"))
d = workdir("vxi11-hostile")
z = Zotrel(d, args=["/T0.1"], endpoints=["vxi11:127.0.0.1"], tcp=False,   # no socket client's probe to count
           env={"ZOTREL_STATS": os.path.join(d, "stats.json"), "ZOTREL_TIMER_CATCHUP": "1000"})
z.wait_vxi11()
core = getport()
probe = Link()
abort_port = probe.abort_port
probe.close()

def worker(k):
    """Entry queries of its own over a link of its own: CH2:ENTR? of the entry it writes, in order."""
    errors = []
    try:
        l = Link()
        if l.error != 0:
            raise RuntimeError("create_link: error %d" % l.error)
        def q(m):
            l.write(m.encode() + b"\n")
            return l.read()[2].decode().rstrip("\n")
        def w(m):
            l.write(m.encode() + b"\n")
        entry = 10 + k
        n = 0
        deadline = time.monotonic() + SECONDS
        while time.monotonic() < deadline:
            v = 1 + n % 9000
            w("CH2:ENTR %d,%d" % (entry, v))
            got = q("CH2:ENTR? %d" % entry)
            if got != str(v):
                errors.append("%d: %s for %d" % (k, got, v))
            n += 1
        threading.current_thread().rounds = n
    except Exception as e:
        errors.append("%d: %r" % (k, e))
    threading.current_thread().errors = errors

def hostile():
    """Garbage of every kind on every port, round after round, while the 8 run."""
    out = {"closed": 0, "replies": set()}
    deadline = time.monotonic() + SECONDS
    while time.monotonic() < deadline:
        for port, payload, want in [
            (core, b"GET / HTTP/1.0\r\n\r\n", None),                      # not a record's call
            (core, words(0xFFFFFFFF) + b"x" * 64, None),                 # a fragment past every limit
            (core, marked(call_body(1, 0x1234, 1, 0)), 1),               # another program: PROG_UNAVAIL
            (core, marked(call_body(1, CORE, 7, 0)), 2),                 # another version: PROG_MISMATCH
            (core, marked(call_body(1, CORE, 1, 99)), 3),                # another procedure: PROC_UNAVAIL
            (core, marked(call_body(1, CORE, 1, 11, words(1, 0, 0, 8, 100000) + b"ab")), 4),   # data past the message
            (core, marked(call_body(1, CORE, 1, 10, words(1, 0, 0, 0xFFFFFF00))), 4),           # a name past the message
            (abort_port, marked(call_body(1, ABORT, 1, 5)), 3),
            (111, marked(call_body(1, PORTMAP, 2, 3, b"ab")), 4),
            (core, words(0x80000000 | 1000) + b"half", None),           # a record left half sent
        ]:
            try:
                c = socket.create_connection(("127.0.0.1", port), timeout=5)
                c.sendall(payload)
                if want is None:
                    c.settimeout(0.05 if payload.endswith(b"half") else 5)
                    try:
                        if not c.recv(100):
                            out["closed"] += 1
                    except (socket.timeout, ConnectionResetError):
                        out["closed"] += 1
                else:
                    out["replies"].add((want, reply_words(recv_record(c))[2]))
                c.close()
            except OSError:
                pass
        u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        u.sendto(os.urandom(200), ("127.0.0.1", 111))
        u.close()
    threading.current_thread().out = out

workers = [threading.Thread(target=worker, args=(k,)) for k in range(8)]
bad = threading.Thread(target=hostile)
for t in workers + [bad]:
    t.start()
for t in workers + [bad]:
    t.join(SECONDS + 60)
for t in workers:
    expect("client %s: every answer in order" % t.name, not getattr(t, "errors", ["no run"]), str(getattr(t, "errors", ""))[:300])
    expect("client %s went on" % t.name, getattr(t, "rounds", 0) > 10, str(getattr(t, "rounds", 0)))
out = getattr(bad, "out", {"closed": 0, "replies": set()})
expect("the garbage clients were closed", out["closed"] > 3, str(out["closed"]))
expect_eq("each bad call its RPC error: PROG_UNAVAIL, PROG_MISMATCH, PROC_UNAVAIL, GARBAGE_ARGS",
          {(1, 1), (2, 2), (3, 3), (4, 4)}, out["replies"])

# links made and dropped (the socket closed with the link on it), and portmapper calls, in a loop
rounds = 0
deadline = time.monotonic() + SECONDS / 2
while time.monotonic() < deadline:
    l = Link()
    if l.error == 0:
        l.write(b"*IDN?\n")
    l.rpc.close()
    rounds += 1
print("links made and dropped: %d" % rounds)
expect("links made and dropped", rounds > 20, str(rounds))

# a link that asks and never reads: dropped once its answers pass 64 KiB, it alone
deaf = Link()
for i in range(400):
    err, _ = deaf.write(b"CH1:DATA?\n")
    if err != 0:
        break
time.sleep(0.5)
err, reason, data = deaf.read(io_timeout=1000)
expect_eq("a link whose answers pile up unread is ended: invalid link", 4, err)
deaf.rpc.close()

# a connection that never reads its replies: it is read no more, and costs no one else
mute = socket.create_connection(("127.0.0.1", core))
mute.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
flood = marked(call_body(1, CORE, 1, 0)) * 20000
mute.setblocking(False)
sent = 0
try:
    while sent < len(flood):
        sent += mute.send(flood[sent:sent + 65536])
except BlockingIOError:
    pass
good = Link()
good.write(b"CH2:ENTR 3,77\n")
good.write(b"CH2:ENTR? 3\n")
expect_eq("a good link after it all", b"77\n", good.read()[2])
# a link that ends a message and never reads it: the thread awaits that read awake only briefly,
# then rests (its CPU over two idle seconds is a small part of them)
def vxi11_cpu_s():
    for t in os.listdir("/proc/%d/task" % z.proc.pid):
        if open("/proc/%d/task/%s/comm" % (z.proc.pid, t)).read().strip() == "zotrel-vxi11":
            f = open("/proc/%d/task/%s/stat" % (z.proc.pid, t)).read().rsplit(")", 1)[1].split()
            return (int(f[11]) + int(f[12])) / os.sysconf("SC_CLK_TCK")
    raise RuntimeError("no zotrel-vxi11 thread")
unread = Link()
unread.write(b"*IDN?\n")
before = vxi11_cpu_s()
time.sleep(2)
spent = vxi11_cpu_s() - before
expect("the network thread rests while a read is not made: %.2f s of CPU in 2 s" % spent, spent < 0.3)
unread.close()
good.write(b"TIM?\n")
tim = good.read()[2].decode().strip().split(",")
expect_eq("TIMer?: no tick lost", "0", tim[3] if len(tim) > 3 else tim)
good.close()
mute.close()
expect_eq("SIGTERM ends it with code 0", 0, z.stop())
stats = json.load(open(os.path.join(d, "stats.json")))
expected_ticks = stats["elapsed_ns"] / stats["period_ns"]
expect("no tick lost: %d ticks in %.0f periods" % (stats["ticks"], expected_ticks), abs(stats["ticks"] - expected_ticks) <= 2)
if "lost_ticks" in stats:
    expect_eq("no tick folded away", 0, stats["lost_ticks"])
finish()
PY
