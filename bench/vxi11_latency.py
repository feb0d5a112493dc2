#!/usr/bin/python3
# VXI-11 beside the raw socket, both through PyVISA (pyvisa-py) against one headless ZOTREL at
# /T0.1 listening on both (TCPIP::127.0.0.1::INSTR and TCPIP::127.0.0.1::<port>::SOCKET):
# p50, p99 and max of an *IDN? round trip, and of a trigger to the first line change (an
# armed burst of one cycle; INSTR: assert_trigger(), SOCKET: *TRG; from the send, on the system
# clock, to the run's first change in ZOTREL's VCD, whose header gives its time 0 on that clock).
# Each *IDN? figure is given with the client's own CPU time a query (PyVISA's Python).
# Below them the same figures through a lean client of each transport, in the same Python and the
# same style, so that the INSTR/SOCKET ratio is what the instrument and the protocol cost and
# not one library's overhead: for INSTR an ONC RPC client of struct and a socket (GETPORT on
# the portmapper, create_link "inst0"; a query is one device_write with END and one
# device_read, each one sendall and one reply taken in as few recv calls as its record allows;
# device_trigger for the trigger; destroy_link at the end), for SOCKET one sendall of
# "*IDN?\n" and recv to the LF ("*TRG\n" for the trigger). The lean INSTR query's time is also
# given split between its two calls: device_write (to its reply) and device_read (to the answer).
# Runs in a network namespace of its own (unshare -rn), where ZOTREL answers the portmapper.
#   /usr/bin/python3 bench/vxi11_latency.py [queries = 2000] [triggers = 100]
# The zotrel program is $ZOTREL_BIN, or build/zotrel beside this folder.
import os, re, shutil, struct, sys, time

if os.environ.get("ZOTREL_BENCH_NS") != "1":
    os.environ["ZOTREL_BENCH_NS"] = "1"
    os.execvp("unshare", ["unshare", "-rn", "sh", "-c", 'ip link set lo up && exec "$0" "$@"',
                          sys.executable, os.path.abspath(__file__)] + sys.argv[1:])

import pyvisa

from benchlib import client, connect, figures, quantile, start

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


class LeanInstr:
    """VXI-11 by hand: ONC RPC calls over TCP, one record each way, XDR packed with struct."""
    core, coreVersion = 0x0607AF, 1
    end = 8   # device_write's END flag; device_read's reason END is 4

    def __init__(self):
        pm = client(111)
        self.sock, self.xid, self.buffer, self.calls = pm, 0x5a000000, bytearray(1 << 17), []
        self.corePort, = struct.unpack(">I", self.call(100000, 2, 3, struct.pack(">IIII", self.core, 1, 6, 0)))
        pm.close()
        self.sock = client(self.corePort)
        self.sock.settimeout(None)   # blocking: a recv is one system call, with no poll before it
        error, self.lid, _, _ = struct.unpack(">iiII", self.call(self.core, 1, 10, struct.pack(">iiII", 1, 0, 0, 5) + b"inst0\0\0\0"))
        assert error == 0, "create_link: error %d" % error

    def call(self, program, version, procedure, args):
        """One call of one record: its results (after the accepted reply's header)."""
        self.xid += 1
        self.sock.sendall(struct.pack(">IIIIIIIIIII", 0x80000000 | (40 + len(args)), self.xid, 0, 2, program, version,
                                      procedure, 0, 0, 0, 0) + args)
        reply = self.record()
        xid, kind, status, _, verifier, accepted = struct.unpack_from(">IIIIII", reply, 0)
        assert xid == self.xid and kind == 1 and status == 0 and verifier == 0 and accepted == 0, "RPC reply %r" % reply[:24]
        return reply[24:]

    def record(self):
        """A reply record: received into one buffer until each fragment is there."""
        view, have, at, out = memoryview(self.buffer), 0, 0, b""
        while True:
            while have < at + 4:
                have += self.sock.recv_into(view[have:])
            mark, = struct.unpack_from(">I", self.buffer, at)
            stop = at + 4 + (mark & 0x7fffffff)
            while have < stop:
                have += self.sock.recv_into(view[have:])
            out += bytes(view[at + 4:stop])
            if mark & 0x80000000:
                return out
            at = stop

    def query(self, text):
        data = text.encode() + b"\n"
        t = time.perf_counter()
        error, _ = struct.unpack(">iI", self.call(self.core, 1, 11, struct.pack(">iIIiI", self.lid, 5000, 0, self.end, len(data))
                                                  + data + b"\0" * (-len(data) % 4)))
        assert error == 0, "device_write: error %d" % error
        w = time.perf_counter()
        answer = b""
        while True:   # device_read until END
            r = self.call(self.core, 1, 12, struct.pack(">iIIIii", self.lid, 65536, 5000, 0, 0, 0))
            error, reason, n = struct.unpack_from(">iiI", r, 0)
            assert error == 0, "device_read: error %d" % error
            answer += r[12:12 + n]
            if reason & 4:
                self.calls.append(((w - t) * 1e6, (time.perf_counter() - w) * 1e6))   # its two calls' shares
                return answer.decode().rstrip("\n")

    def trigger(self):
        error, = struct.unpack(">i", self.call(self.core, 1, 14, struct.pack(">iiII", self.lid, 0, 0, 5000)))
        assert error == 0, "device_trigger: error %d" % error

    def close(self):
        self.call(self.core, 1, 23, struct.pack(">i", self.lid))
        self.sock.close()


class LeanSocket:
    """The raw socket by hand: a line out in one sendall, an answer in to its LF."""
    def __init__(self):
        self.sock = client(port)
        self.sock.settimeout(None)

    def query(self, text):
        self.sock.sendall(text.encode() + b"\n")
        answer = self.sock.recv(4096)
        while not answer.endswith(b"\n"):
            answer += self.sock.recv(4096)
        return answer.decode().rstrip("\n")

    def trigger(self):
        self.sock.sendall(b"*TRG\n")

    def close(self):
        self.sock.close()


def idnFigures(us, cpu):
    (a, b), (ca, cb) = us, cpu
    print("  *IDN? round trip   INSTR  %s   (client CPU %.1f us a query)" % (figures(a), ca))
    print("                     SOCKET %s   (client CPU %.1f us a query; INSTR/SOCKET p50 %.2f)"
          % (figures(b), cb, quantile(a, 0.5) / quantile(b, 0.5)))


def triggerFigures(vcd, sent):
    (sa0, sb0), (sa1, sb1) = sent
    for what, sa, sb in (("trigger to change ", sa0, sb0), ("bytes out to change", sa1, sb1)):
        a, b = first_changes(vcd, sa), first_changes(vcd, sb)
        print("  %s INSTR  %s   (%d runs seen)" % (what, figures(a), len(a)))
        print("                     SOCKET %s   (%d runs seen; INSTR/SOCKET p50 %.2f)"
              % (figures(b), len(b), quantile(a, 0.5) / quantile(b, 0.5)))


print("zotrel /T0.1, PyVISA, %d queries, %d triggers:" % (queries, triggers), flush=True)
idnFigures(*idn(instr, sock))
visaSent = trigger(instr.assert_trigger, lambda: sock.write("*TRG"))
leanInstr, leanSock = LeanInstr(), LeanSocket()
for r, other in ((leanInstr, instr), (leanSock, sock)):   # the lean clients read what PyVISA reads
    answer, expected = r.query("*IDN?"), other.query("*IDN?").rstrip("\n")
    assert answer == expected, "lean %r against PyVISA %r" % (answer, expected)
del leanInstr.calls[:]
leanIdn = idn(leanInstr, leanSock)
calls = leanInstr.calls[:]
leanSent = trigger(leanInstr.trigger, leanSock.trigger)
leanInstr.close()
leanSock.close()
instr.close()
sock.close()
proc.terminate()
proc.wait()   # the VCD whole
vcd = os.path.join(work, "out.vcd")
triggerFigures(vcd, visaSent)
print("zotrel /T0.1, lean clients (struct and a socket), %d queries, %d triggers:" % (queries, triggers))
idnFigures(*leanIdn)
w, r = zip(*calls)
print("  INSTR's two calls  device_write p50 %.1f us, device_read (to the answer) p50 %.1f us" % (quantile(w, 0.5), quantile(r, 0.5)))
triggerFigures(vcd, leanSent)
shutil.rmtree(work, ignore_errors=True)
