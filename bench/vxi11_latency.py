#!/usr/bin/python3
# VXI-11 beside the raw socket, both through PyVISA (pyvisa-py) against one headless ZOTREL at
# /T0.1 listening on both (TCPIP::127.0.0.1::INSTR and TCPIP::127.0.0.1::<port>::SOCKET):
# p50, p99 and max of an *IDN? round trip, and of a trigger to the first line change (an
# armed burst of one cycle; INSTR: assert_trigger(), SOCKET: *TRG; from the send, on the system
# clock, to the run's first change in ZOTREL's VCD, whose header gives its time 0 on that clock).
# Each *IDN? figure is given with the client's own CPU time a query (PyVISA's Python).
# Runs in a network namespace of its own (unshare -rn), where ZOTREL answers the portmapper.
#   /usr/bin/python3 bench/vxi11_latency.py [queries = 2000] [triggers = 100]
# The zotrel program is $ZOTREL_BIN, or build/zotrel beside this folder.
import os, re, shutil, sys, time

if os.environ.get("ZOTREL_BENCH_NS") != "1":
    os.environ["ZOTREL_BENCH_NS"] = "1"
    os.execvp("unshare", ["unshare", "-rn", "sh", "-c", 'ip link set lo up && exec "$0" "$@"',
                          sys.executable, os.path.abspath(__file__)] + sys.argv[1:])

import pyvisa

from benchlib import connect, figures, start

queries = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
triggers = int(sys.argv[2]) if len(sys.argv) > 2 else 100

proc, port, work = start(["/T0.1"], scpi=",vxi11:127.0.0.1",
                         env={"ZOTREL_VCD": "{work}/out.vcd", "ZOTREL_VCD_TIMESCALE": "1ns"})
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


# the first change of each run read from the VCD, whose header gives its time 0 on the system
# clock: the time from the trigger's send to that change, the trigger's path alone (no poll's
# round trip in it), the same way for both
# (and from the moment its bytes leave for the socket: the instrument's share, without PyVISA's
# Python before the send)
import socket
out_at = [None]
for name in ("send", "sendall"):
    def sending(self, *a, _send=getattr(socket.socket, name), **k):
        if out_at[0] is None:
            out_at[0] = time.time_ns()
        return _send(self, *a, **k)
    setattr(socket.socket, name, sending)


def trigger(*fires):   # the two in turn, as for *IDN?
    sock.write("CH1:DATA 0,250,0;CH2:DATA 0,0;BURS:COUN 1;TRIG:SOUR BUS;INIT:CONT ON;INIT")
    sent, out = [[] for _ in fires], [[] for _ in fires]
    for k in range(triggers * len(fires)):
        i = k % len(fires)
        while not sock.query("RUN?").startswith("ARMED"):
            time.sleep(0.0005)
        time.sleep(0.0003 + (k // len(fires) % 7) * 0.00017)   # somewhere between two ticks
        out_at[0] = None
        sent[i].append(time.time_ns())
        fires[i]()
        out[i].append(out_at[0])
        while sock.query("RUN?").startswith("ARMED"):
            time.sleep(0.0005)
    time.sleep(0.05)   # the last run's first change on the lines before it is aborted
    sock.write("INIT:CONT OFF;ABOR")
    return sent, out


def first_changes(path, sent):
    """For each send (system clock, ns), the time to the first rise of d5 after it (us)."""
    text = open(path).read()
    zero = re.search(r"time 0 at \w+ (\d+)\.(\d{9})", text)
    zero = int(zero[1]) * 10**9 + int(zero[2])
    scale = re.search(r"\$timescale\s*(\d+)\s*(\w+)", text)
    unit = int(scale[1]) * {"s": 10**9, "ms": 10**6, "us": 1000, "ns": 1}[scale[2]]
    rises, t = [], 0
    for line in text.split("$enddefinitions", 1)[1].splitlines():
        if line.startswith("#"):
            t = zero + int(line[1:]) * unit
        elif line.strip() == "1f":
            rises.append(t)
    us = []
    for s in sent:
        later = [x for x in rises if x >= s]
        if later:
            us.append((later[0] - s) / 1000.0)
    return us


print("zotrel /T0.1, PyVISA, %d queries, %d triggers:" % (queries, triggers))
(a, b), (ca, cb) = idn(instr, sock)
print("  *IDN? round trip   INSTR  %s   (client CPU %.1f us a query)" % (figures(a), ca))
print("                     SOCKET %s   (client CPU %.1f us a query; INSTR/SOCKET p50 %.2f)"
      % (figures(b), cb, a[len(a) // 2] / b[len(b) // 2]))
(sa0, sb0), (sa1, sb1) = trigger(instr.assert_trigger, lambda: sock.write("*TRG"))
sa, sb = (sa0, sa1), (sb0, sb1)
instr.close()
sock.close()
proc.terminate()
proc.wait()   # the VCD whole
vcd = os.path.join(work, "out.vcd")
for what, k in (("trigger to change ", 0), ("bytes out to change", 1)):
    a, b = first_changes(vcd, sa[k]), first_changes(vcd, sb[k])
    print("  %s INSTR  %s   (%d runs seen)" % (what, figures(a), len(a)))
    print("                     SOCKET %s   (%d runs seen; INSTR/SOCKET p50 %.2f)" % (figures(b), len(b), a[len(a) // 2] / b[len(b) // 2]))
shutil.rmtree(work, ignore_errors=True)
