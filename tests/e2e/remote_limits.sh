# No set of clients holds the instrument for good: with ZOTREL_SCPI_IDLE=1 eight idle clients
# (quiet ones, one that sends a line a byte at a time and never ends it, one that asks and
# then neither reads nor sends) are closed and a ninth is served; at the default, a newcomer
# at the limit takes the place of the client idle longest once it has been idle 10 s, never
# of one that has just spoken; a burst of 100 connects while ZOTREL cannot accept is queued
# whole (none dropped by the kernel to be retried a second later) and then served or closed.
# A bad ZOTREL_SCPI_IDLE stops start-up with one line naming it. All in a network namespace of
# its own, so that the kernel's counters are this test's alone.
source "$ZOTREL_TESTLIB/zotrel.sh"
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
ns=(unshare -n); [ "$(id -u)" -eq 0 ] || ns=(unshare -rn)   # a user's own namespaces where not root
zr_handover   # the Python below removes the scratch directory at its exit
exec "${ns[@]}" sh -c 'ip link set lo up && exec /usr/bin/python3 -' <<'PY'
import os, select, signal, socket, subprocess, time
from scpi import *


def closed(sock, timeout=30):
    """True when the server closes sock (what it sent before is read and dropped)."""
    sock.settimeout(timeout)
    try:
        while True:
            if not sock.recv(65536):
                return True
    except ConnectionResetError:
        return True
    except OSError:
        return False


def drained(sock, timeout=30):
    """The bytes read from sock until the server closes it; None if it stays open."""
    sock.settimeout(timeout)
    n = 0
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                return n
            n += len(chunk)
    except ConnectionResetError:
        return n
    except OSError:
        return None


def served(sock):
    try:
        return query_raw(sock, "*OPC?", timeout=10) == "1"
    except (OSError, EOFError):
        return False


def tcp_ext(name):
    with open("/proc/net/netstat") as f:
        rows = [line.split() for line in f if line.startswith("TcpExt:")]
    return int(dict(zip(rows[0][1:], rows[1][1:]))[name])


# ---- a bad value: one line naming it, nothing started
d = workdir("bad")
try:
    r = subprocess.run([BIN], cwd=d, capture_output=True, text=True, timeout=30,
                       env=dict(os.environ, ZOTREL_DISPLAY="none", ZOTREL_SCPI="127.0.0.1:%d" % free_port(),
                                ZOTREL_SCPI_IDLE="ten"))
    rc, lines = r.returncode, r.stderr.splitlines()
except subprocess.TimeoutExpired:
    rc, lines = "still running after 30 s", []
expect_eq("a bad ZOTREL_SCPI_IDLE: exit 1", 1, rc)
expect_eq("a bad ZOTREL_SCPI_IDLE: one line naming it",
          ['zotrel: ZOTREL_SCPI_IDLE="ten": must be a number of seconds from 0 to 604800 (0 = never close an idle client)'],
          lines)

# ---- ZOTREL_SCPI_IDLE=2: the idle ones go, whatever they do short of a message
z = Zotrel(workdir("idle"), env={"ZOTREL_SCPI_IDLE": "2"})
quiet = [z.raw(timeout=10) for k in range(6)]
for k, s in enumerate(quiet):
    expect("quiet client %d is served" % k, served(s))
dribbler = z.raw(timeout=10)      # a line that never ends: bytes are no message
deaf = socket.socket()           # asks, says it has said all, and leaves 40 KB of answers unread
deaf.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
deaf.connect(("127.0.0.1", z.port))
deaf.sendall(b"CH1:DATA?;CH2:DATA?;CH1:DATA?;CH2:DATA?\n" * 36)
deaf.shutdown(socket.SHUT_WR)
try:
    for i in range(50):
        dribbler.sendall(b"*")
        time.sleep(0.1)
except OSError:
    pass                          # closed meanwhile
for k, s in enumerate(quiet):
    expect("idle client %d is closed" % k, closed(s))
expect("a client that sends a line a byte at a time is closed", closed(dribbler))
got = drained(deaf)   # 36 lines of four 280-byte answers
expect("a client that reads no answers after its last message is closed, its answers left unsent",
       got is not None and got < 36 * 4 * 280, "%s bytes" % got)
late = z.raw(timeout=10)
expect("then a ninth is served", served(late))
expect("and so are seven more", all(served(z.raw(timeout=10)) for k in range(7)))
expect_eq("idle: SIGTERM ends it in order", 0, z.stop())

# ---- the default idle limit: at the limit a newcomer replaces the one idle longest after 10 s
z = Zotrel(workdir("replace"))
clients = [z.raw(timeout=10) for k in range(8)]
for k, s in enumerate(clients):   # spoken in this order: 0 first, 7 last
    expect("client %d is served" % k, served(s))
ninth = z.raw(timeout=10)
expect("a ninth while the eight have just spoken is closed at once", closed(ninth))
time.sleep(11)
expect("client 0 speaks again", served(clients[0]))
newcomers = []
for victim in (1, 2, 3):          # idle longest in turn; client 0 has just spoken
    s = z.raw(timeout=10)
    expect("a newcomer is served in place of client %d" % victim, served(s))
    expect("client %d, idle longest, is closed" % victim, closed(clients[victim]))
    newcomers.append(s)
for k in (0, 4, 5, 6, 7):
    expect("client %d keeps its place" % k, served(clients[k]))
expect("the newcomers keep theirs", all(served(s) for s in newcomers))
expect("and the limit holds: one more is closed", closed(z.raw(timeout=10)))
expect_eq("replace: SIGTERM ends it in order", 0, z.stop())

# ---- a burst of connects while ZOTREL is stopped: every one queued, none retried
z = Zotrel(workdir("burst"))
overflows, drops = tcp_ext("ListenOverflows"), tcp_ext("ListenDrops")
z.proc.send_signal(signal.SIGSTOP)
burst = []
for k in range(100):
    s = socket.socket()
    s.setblocking(False)
    s.connect_ex(("127.0.0.1", z.port))
    burst.append(s)
time.sleep(0.3)                   # the handshakes are the kernel's, stopped process or not
queued = tcp_ext("ListenOverflows") - overflows
z.proc.send_signal(signal.SIGCONT)
expect_eq("100 connects to a stopped ZOTREL: no overflow of the listen queue", 0, queued)
expect_eq("and no connect dropped", 0, tcp_ext("ListenDrops") - drops)
answered = refused = 0
for s in burst:
    select.select([], [s], [], 10)
    s.setblocking(True)
    if served(s):
        answered += 1
    elif closed(s, timeout=10):
        refused += 1
expect_eq("eight of the burst are served", 8, answered)
expect_eq("the other 92 closed", 92, refused)
expect_eq("burst: SIGTERM ends it in order", 0, z.stop())
finish()
PY
