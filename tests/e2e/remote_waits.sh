# Waiting for a counted run over the remote interface, against the VCD of a headless ZOTREL at
# /T1: *OPC? answers once the burst's last cycle has played and the lines are idle, so a command
# sent after its answer finds the burst whole (an INIT sent early would cut it); *WAI holds the
# client's later commands the same way; a waiting client holds only itself; *OPC sets its bit.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
zr_handover   # the Python below removes the scratch directory at its exit
exec /usr/bin/python3 - <<'PY'
import select, time
from scpi import *

z, vcd = at_t1_with_vcd("waits")
a, b = z.raw(), z.raw()
w = send
def line(s):
    return read_line(s, timeout=10)
def nothing_yet(s, seconds=0.3):
    return not select.select([s], [], [], seconds)[0]

# ch1: d = 0, on 5, off 5, mark; ch2: d = 0, on 10, mark: a cycle of 10 ticks, a burst of 30
w(a, "CH1:DATA 0,5,5,0")
w(a, "CH2:DATA 0,10,0")
until_ticks(a, 20)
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

bursts = vcd_bursts(vcd)
# the untouched play from start-up until the first INIT, then the four counted runs, each whole
expect_eq("the VCD: every counted run whole, none cut by a command sent after the wait", [3, 3, 2, 2, 2], bursts[1:])
finish()
PY
