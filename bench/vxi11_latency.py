#!/usr/bin/python3
# VXI-11 beside the raw socket, both through PyVISA (pyvisa-py) against one headless ZOTREL at
# /T0.1 listening on both (TCPIP::127.0.0.1::INSTR and TCPIP::127.0.0.1::<port>::SOCKET):
# p50, p99 and max of an *IDN? round trip, and of a trigger to the first line change (an
# armed burst of one cycle; INSTR: assert_trigger(), SOCKET: *TRG; then LIN? over the socket
# until the printer byte is the sequencer's, which holds one LIN? round trip more than the
# trigger's own path, the same for both).
# Each *IDN? figure is given with the client's own CPU time a query (PyVISA's Python).
# Runs in a network namespace of its own (unshare -rn), where ZOTREL answers the portmapper.
#   /usr/bin/python3 bench/vxi11_latency.py [queries = 2000] [triggers = 100]
# The zotrel program is $ZOTREL_BIN, or build/zotrel beside this folder.
import os, shutil, sys, time

if os.environ.get("ZOTREL_BENCH_NS") != "1":
    os.environ["ZOTREL_BENCH_NS"] = "1"
    os.execvp("unshare", ["unshare", "-rn", "sh", "-c", 'ip link set lo up && exec "$0" "$@"',
                          sys.executable, os.path.abspath(__file__)] + sys.argv[1:])

import pyvisa

from benchlib import connect, figures, start

queries = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
triggers = int(sys.argv[2]) if len(sys.argv) > 2 else 100

proc, port, work = start(["/T0.1"], scpi=",vxi11:127.0.0.1")
connect(111, timeout=1).close()
rm = pyvisa.ResourceManager("@py")
instr = rm.open_resource("TCPIP::127.0.0.1::INSTR")
sock = rm.open_resource("TCPIP::127.0.0.1::%d::SOCKET" % port)
sock.read_termination = sock.write_termination = "\n"
for r in (instr, sock):
    r.timeout = 5000


# the two queried in turn, so that a machine whose load changes meets both alike
# (and the client's own CPU time, PyVISA's share of each, which the instrument cannot change)
def idn(*rs):
    us = [[] for _ in rs]
    cpu = [0.0 for _ in rs]
    for k in range(queries):
        for i in (range(len(rs)) if k % 2 == 0 else reversed(range(len(rs)))):
            c = time.process_time()
            t = time.perf_counter()
            rs[i].query("*IDN?")
            us[i].append((time.perf_counter() - t) * 1e6)
            cpu[i] += time.process_time() - c
    return us, [c / queries * 1e6 for c in cpu]


# the lines are watched over the socket for both, so that the two figures differ by the
# trigger's path alone, not by the round trips of the polls
def trigger(r, fire):
    r.write("CH1:DATA 0,250,0;CH2:DATA 0,0;BURS:COUN 1;TRIG:SOUR BUS;INIT:CONT ON;INIT")
    us = []
    for k in range(triggers):
        while not sock.query("RUN?").startswith("ARMED"):
            time.sleep(0.0005)
        time.sleep(0.0003 + (k % 7) * 0.00017)   # somewhere between two ticks
        t = time.perf_counter()
        fire()
        while int(sock.query("LIN?").split(",")[0]) & 0xE0 != 0xE0:
            pass
        us.append((time.perf_counter() - t) * 1e6)
    r.write("INIT:CONT OFF;ABOR")
    return us


print("zotrel /T0.1, PyVISA, %d queries, %d triggers:" % (queries, triggers))
(a, b), (ca, cb) = idn(instr, sock)
print("  *IDN? round trip   INSTR  %s   (client CPU %.1f us a query)" % (figures(a), ca))
print("                     SOCKET %s   (client CPU %.1f us a query; INSTR/SOCKET p50 %.2f)"
      % (figures(b), cb, a[len(a) // 2] / b[len(b) // 2]))
a = trigger(instr, instr.assert_trigger)
b = trigger(sock, lambda: sock.write("*TRG"))
print("  trigger to change  INSTR  %s" % figures(a))
print("                     SOCKET %s   (INSTR/SOCKET p50 %.2f)" % (figures(b), a[len(a) // 2] / b[len(b) // 2]))
instr.close()
sock.close()
proc.terminate()
proc.wait()
shutil.rmtree(work, ignore_errors=True)
