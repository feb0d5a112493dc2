# A message is acknowledged as soon as it is read, before it is carried out: a client that
# leaves Nagle on (pyvisa-py's default) would otherwise hold its next message until the
# server's delayed ACK, 40 ms, after every write that gets no answer. Seen from the client's
# own TCP_INFO: once another client sees the write's effect, no byte of it waits for its ACK.
# The Unix socket serves the same messages. (The time it saves: bench/scpi_roundtrip.py.)
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
zr_handover   # the Python below removes the scratch directory at its exit
exec /usr/bin/python3 - <<'PY'
import os, socket, struct
from scpi import *

d = workdir("ack")
sock = os.path.join(d, "z.sock")
z = Zotrel(d, endpoints=["unix:" + sock])

def unacknowledged(s):
    info = s.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 104)
    return struct.unpack_from("I", info, 24)[0]   # tcpi_unacked, after 8 bytes and rto, ato, snd_mss, rcv_mss

writer = socket.create_connection(("127.0.0.1", z.port), timeout=5)   # Nagle on
watcher = z.raw()
waiting = []
for i in range(20):
    answer = query_raw(writer, "CH1:ENTR? 5")   # a query first: its answer as the client waits for it
    if i:
        expect_eq("round %d: the last write read back" % i, str(i + 1), answer)
    writer.sendall(b"CH1:ENTR 5,%d\n" % (i + 2))
    while query_raw(watcher, "CH1:ENTR? 5") != str(i + 2):
        pass
    waiting.append(unacknowledged(writer))
expect_eq("every write acknowledged before it was carried out", [0] * 20, waiting)

u = socket.socket(socket.AF_UNIX)
u.settimeout(5)
u.connect(sock)
u.sendall(b"CH1:ENTR 5,77\n")
expect_eq("the Unix socket: a write, then a query", "77", query_raw(u, "CH1:ENTR? 5"))
u.close()
writer.close()
watcher.close()
expect_eq("SIGTERM ends it with code 0", 0, z.stop())
finish()
PY
