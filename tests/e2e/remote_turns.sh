# Two real clients take turns command by command: one long message of stores and queries does
# not hold the other client's command until its end. Client B's write, sent once client A's
# long message has begun (its first query run, its first store on disk), takes effect in the
# middle of A's message, which A's own answers show: the entry as it was, then B's value,
# switching once.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
zr_handover   # the Python below removes the scratch directory at its exit
exec /usr/bin/python3 - <<'PY'
import os, time
from scpi import *

d = workdir("turns")
z = Zotrel(d, args=["/T1"])
a, b = z.raw(timeout=120), z.raw()
expect_eq("the entry before", "3;1", query_raw(a, "CH1:ENTR 1,3;CH1:ENTR? 1;*OPC?"))
stored = os.path.join(d, "turn.dat")
pairs = 1500   # under the 64 KiB of one message
# its first query runs before its first store, and B sends only once that store is on disk
a.sendall(("CH1:ENTR? 1;" + "MMEM:STOR \"turn.dat\";CH1:ENTR? 1;" * pairs).rstrip(";").encode() + b"\n")
deadline = time.monotonic() + 60
while not os.path.exists(stored) and time.monotonic() < deadline:
    time.sleep(0.001)
expect("client A's message has begun", os.path.exists(stored))
expect_eq("client B's write and its *OPC? are answered", "1", query_raw(b, "CH1:ENTR 1,7;*OPC?", timeout=120))
a.settimeout(120)
data = b""
while not data.endswith(b"\n"):
    chunk = a.recv(65536)
    if not chunk:
        break
    data += chunk
values = data.decode().strip().split(";")
expect_eq("client A: an answer for each of its queries", pairs + 1, len(values))
switches = sum(1 for x, y in zip(values, values[1:]) if x != y)
expect_eq("client A: the entry switches once, from its value to B's", (1, "3", "7"), (switches, values[0], values[-1]))
expect("client B's write took effect in the middle of A's message, not after it",
       values.count("7") > 0 and values.count("3") > 0, "%d old, %d new" % (values.count("3"), values.count("7")))
expect_eq("no error in either", ("0,\"No error\"", "0,\"No error\""), (query_raw(a, "SYST:ERR?"), query_raw(b, "SYST:ERR?")))
a.close()
b.close()
expect_eq("exit code", 0, z.stop())
finish()
PY
