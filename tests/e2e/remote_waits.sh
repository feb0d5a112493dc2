# Waiting for a counted run over the remote interface, against the VCD of a headless ZOTREL at
# /T1: *OPC? answers once the burst's last cycle has played and the lines are idle, so a command
# sent after its answer finds the burst whole (an INIT sent early would cut it); *WAI holds the
# client's later commands the same way; a waiting client holds only itself; *OPC sets its bit.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
zr_handover   # the Python below removes the scratch directory at its exit
exec /usr/bin/python3 - <<'PY'
import os, select, time
from scpi import *

d = workdir("waits")
vcd = os.path.join(d, "run.vcd")
z = Zotrel(d, args=["/T1"], env={"ZOTREL_VCD": vcd})
a, b = z.raw(), z.raw()
def w(s, message):
    s.sendall(message.encode() + b"\n")
def line(s, timeout=10):
    s.settimeout(timeout)
    data = b""
    while not data.endswith(b"\n"):
        chunk = s.recv(4096)
        if not chunk:
            raise EOFError("connection closed")
        data += chunk
    return data[:-1].decode()
def nothing_yet(s, seconds=0.3):
    return not select.select([s], [], [], seconds)[0]

# ch1: d = 0, on 5, off 5, mark; ch2: d = 0, on 10, mark: a cycle of 10 ticks, a burst of 30
w(a, "CH1:DATA 0,5,5,0")
w(a, "CH2:DATA 0,10,0")
deadline = time.monotonic() + 5
while int(query_raw(a, "TIM?").split(",")[1]) < 20 and time.monotonic() < deadline:
    time.sleep(0.005)
w(a, "TRIG:SOUR BUS; INIT; BURS:COUN 3")
expect_eq("armed", "ARMED,0,0", query_raw(a, "RUN?"))

# *OPC? after the burst: the run over, the lines idle when it answers
expect_eq("*TRG;*OPC?: answered once the burst is over", "1;IDLE,3,1;0,1,1", query_raw(a, "*TRG;*OPC?;RUN?;LIN?"))
# at once the next burst: an INIT that came before the end would have cut the first one short
expect_eq("*WAI: the later commands after the burst", "IDLE,3,2", query_raw(a, "INIT;*TRG;*WAI;RUN?"))

# a waiting client holds only itself: the other's commands go on, and its trigger ends the wait
w(a, "INIT;*OPC?")
expect_eq("another client is answered while one waits (its own count for the run)", "1", query_raw(b, "BURS:COUN 2;*OPC?"))
expect("the waiting client has no answer before the run it waits for has played", nothing_yet(a))
w(b, "*TRG")
expect_eq("the wait ends with the run another client triggered", "1", line(a))
expect_eq("RUN? after it", "IDLE,2,3", query_raw(a, "RUN?"))

# *OPC: bit 0 of the event status once the run is over
expect_eq("*OPC before the run", "0", query_raw(a, "*ESR?;INIT;*OPC;*ESR?").split(";")[1])
w(b, "*TRG")
deadline = time.monotonic() + 10
esr = 0
while time.monotonic() < deadline and not esr & 1:
    esr = int(query_raw(a, "*ESR?"))
    time.sleep(0.01)
expect_eq("*OPC: bit 0 once the run is over", 1, esr & 1)
expect_eq("RUN? then", "IDLE", query_raw(a, "RUN?").split(",")[0])

# a client that has said all (its writing half closed, as `socat -` or `nc -N` leave it) still
# reads: its *OPC? waits for the run as any other's does
import socket
c = z.raw()
w(c, "INIT;*TRG;*OPC?;RUN?")
c.shutdown(socket.SHUT_WR)
expect_eq("half-closed: *OPC? answered once its burst is over", "1;IDLE,2,5", line(c))
c.close()
a.close()
b.close()
expect_eq("exit code", 0, z.stop())

# the VCD: stretches with D5 high are the sequencer's (the idle byte has it low)
changes, cur, body, t = [], {}, False, 0
def flush():
    if cur:
        changes.append((t, cur.get("e"), cur.get("f")))
        cur.clear()
for line in open(vcd):
    line = line.strip()
    if line.startswith("$enddefinitions"):
        body = True
        continue
    if not body or line.startswith("$"):
        continue
    if line.startswith("#"):
        flush()
        t = int(line[1:])
        continue
    if line[0] in "01":
        cur[line[1:]] = int(line[0])
flush()
bursts, level, d4, turns = [], 0, 0, 0
for (when, ne, nf) in changes:
    nf = level if nf is None else nf
    ne = d4 if ne is None else ne
    if nf == 1 and level == 0:
        turns = 0
    if nf == 1 and ne != d4:
        turns += 1
    if nf == 0 and level == 1:
        bursts.append(turns)
    level, d4 = nf, ne
# the untouched play from start-up until the first INIT, then the four counted runs, each whole
expect_eq("the VCD: every counted run whole, none cut by a command sent after the wait", [3, 3, 2, 2, 2], bursts[1:])
finish()
PY
