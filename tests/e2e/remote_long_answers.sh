# A client that reads is never cut off, however long the answers of one message: a message of
# thousands of queries answered in MBs, read at once, read slowly through a small receive
# buffer, and through PyVISA; the connection goes on after it. A client that leaves its answers
# unread past 64 KiB when more come is still disconnected, whether it asks on or has asked all.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
zr_handover   # the Python below removes the scratch directory at its exit
exec /usr/bin/python3 - <<'PY'
import socket, time
from scpi import *

z = Zotrel(workdir("long"))
s = z.raw(timeout=20)
one = query_raw(s, "CH1:DATA?")
expect("one DATA? answer", len(one) > 100, one)

def read_line(sock, chunk=65536, pause=0.0):
    data = b""
    while not data.endswith(b"\n"):
        got = sock.recv(chunk)
        if not got:
            return data, "EOF after %d bytes" % len(data)
        data += got
        if pause:
            time.sleep(pause)
    return data, None

# (queries in one message, receive buffer, bytes per recv, pause after each recv)
cases = [
    (300, None, 65536, 0.0),          # just past 64 KiB right after the query
    (6000, None, 65536, 0.0),         # the longest message of them the limit lets in
    (400, 4096, 4096, 0.002),         # read slowly, a small buffer at a time
]
for queries, rcvbuf, chunk, pause in cases:
    what = "%d queries, %s" % (queries, "read slowly" if pause else "read at once")
    c = socket.socket()
    if rcvbuf:
        c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    c.settimeout(60)
    c.connect(("127.0.0.1", z.port))
    c.sendall(";".join(["CH1:DATA?"] * queries).encode() + b"\n")
    data, cut = read_line(c, chunk, pause)
    expect_eq(what + ": not cut off", None, cut)
    whole = data.decode(errors="replace") == ";".join([one] * queries) + "\n"
    expect(what + ": every answer, whole", whole, "%d bytes" % len(data))
    if cut is None:
        expect_eq(what + ": the connection goes on", '0,"No error"', query_raw(c, "SYST:ERR?"))
    c.close()

inst = z.visa(timeout_ms=30000)
try:
    answer = inst.query(";".join(["CH1:DATA?"] * 1000))
except Exception as e:
    answer = "%s: %s" % (type(e).__name__, e)
expect("PyVISA: a 1000-query answer, whole", answer == ";".join([one] * 1000), "%d characters: %s" % (len(answer), answer[-80:]))
expect_eq("PyVISA: and the next query", '0,"No error"', inst.query("SYST:ERR?"))
inst.close()

# asks on and never reads: disconnected once its unread answers pass the limit
deaf = socket.create_connection(("127.0.0.1", z.port), timeout=20)
dropped = False
sent = 0
try:
    end = time.monotonic() + 30
    while time.monotonic() < end:
        deaf.sendall(b"CH1:DATA?;CH2:DATA?\n" * 16)
        sent += 1
except (socket.timeout, OSError) as e:
    dropped = not isinstance(e, socket.timeout)
expect("a client that asks on and never reads is disconnected", dropped, "%d rounds sent" % sent)
deaf.close()

# asks for MBs in a few messages at once, then neither sends nor reads: the second message's
# answers find the first's unread, and it goes (its answers never pile up)
import struct
hoarder = socket.socket()
hoarder.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
hoarder.settimeout(20)
hoarder.connect(("127.0.0.1", z.port))
hoarder.sendall((";".join(["CH1:DATA?"] * 3000) + "\n").encode() * 8)
state = 1
deadline = time.monotonic() + 30
while state == 1 and time.monotonic() < deadline:   # TCP_ESTABLISHED until the server closes it
    time.sleep(0.05)
    state = hoarder.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 8)[0]
expect("a client that asked for MBs and reads none of them is disconnected", state != 1, "tcpi_state %d" % state)
hoarder.close()
expect_eq("the first client is still served", '0,"No error"', query_raw(s, "SYST:ERR?"))
expect_eq("SIGTERM ends it with code 0", 0, z.stop())
finish()
PY
