# Helpers for the one-timeline tests: instants as exact ns text, a VCD's time 0 on the timeline
# and its runs' first changes as absolute instants, LXI LAN event messages written from the
# published layout (not with ZOTREL's encoder), and instruments each in a network namespace of
# its own on one bridge (made here, removed at exit; the addresses live in those namespaces only).
import atexit
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import time
from fractions import Fraction

from scpi import BIN, expect, expect_eq, fail, read_line, send

LXI_GROUP = "224.0.23.159"
LXI_PORT = 5044


def ns_text(ns):
    """An instant as seconds with all nine nanosecond digits."""
    return "%d.%09d" % divmod(ns, 10**9)


def parse_ns(text):
    sec, _, frac = text.partition(".")
    return int(sec) * 10**9 + int((frac + "000000000")[:9])


def lxi_message(event_id, sequence, ns, domain=0, flags=0):
    """An LXI LAN event message: "LXI", domain, the id NUL-padded to 16, sequence, seconds
    (low 32 bits), nanoseconds, fractional ns, epoch (the seconds' upper 16 bits), flags, and
    the two zero bytes that end an empty list of data fields; big-endian."""
    seconds, nanos = divmod(ns, 10**9)
    return (b"LXI" + bytes([domain]) + event_id.encode().ljust(16, b"\0") +
            struct.pack(">IIIHHH", sequence, seconds & 0xFFFFFFFF, nanos, 0, seconds >> 32, flags) + b"\0\0")


def lxi_decode(data):
    """(domain, id, sequence, ns, flags) of a message, or None."""
    if len(data) < 38 or data[:3] != b"LXI":
        return None
    sequence, seconds, nanos, _frac, epoch, flags = struct.unpack(">IIIHHH", data[20:38])
    return data[3], data[4:20].rstrip(b"\0").decode(), sequence, ((epoch << 32) + seconds) * 10**9 + nanos, flags


# ---- the VCD on the timeline

def vcd_zero(path):
    """(clock name, ns): the instant of #0 on the clock the header's $comment names."""
    m = re.search(r"time 0 at (REALTIME|TAI) (\d+)\.(\d{9})", open(path).read())
    if not m:
        fail("the VCD's $comment names no time 0: " + open(path).read(400))
        return None, 0
    return m.group(1), int(m.group(2)) * 10**9 + int(m.group(3))


def vcd_unit_ns(text):
    m = re.search(r"\$timescale\s+(\d+)\s*(s|ms|us|ns|ps|fs)\s+\$end", text)
    scale = {"s": Fraction(10**9), "ms": Fraction(10**6), "us": Fraction(1000), "ns": Fraction(1),
             "ps": Fraction(1, 1000), "fs": Fraction(1, 10**6)}
    return Fraction(int(m.group(1))) * scale[m.group(2)]


def run_starts(path):
    """The absolute instants (ns on the timeline) of every rise of d5: the sequencer's first
    change of a run (the idle byte has it low, every table byte high)."""
    text = open(path).read()
    unit = vcd_unit_ns(text)
    _, zero = vcd_zero(path)
    ids = dict((name, ident) for ident, name in re.findall(r"\$var wire 1 (\S+) (\S+) \$end", text))
    d5 = ids["d5"]
    starts, level, t = [], 0, 0
    for line in text.split("$enddefinitions", 1)[1].splitlines():
        line = line.strip()
        if line.startswith("#"):
            t = int(line[1:])
        elif line[:1] in ("0", "1") and line[1:] == d5:
            if line[0] == "1" and level == 0:
                starts.append(zero + int(round(t * unit)))
            level = int(line[0])
    return starts


def timeline_runs(stats):
    """The statistics' record of the latest runs started from a timeline instant: {instant
    text: ns from the instant to the run's first line write, as the instrument measured it}."""
    return dict((r["instant"], r["to_change_ns"]) for r in stats.get("timeline_runs", []))


def check_start(what, first, instant, runs):
    """A run's first change (first, from the VCD) against its instant: the instrument recorded
    a run started from that very instant; the change is not before it, and no later than the
    instrument's own measure of that start (1 ms allowed for reading the clocks twice and the
    recording's own stamp)."""
    took = runs.get(ns_text(instant))
    expect("%s: the instrument started a run from the instant %s" % (what, ns_text(instant)), took is not None, str(sorted(runs)))
    off = first - instant
    expect("%s: the first change is not before the instant (%d ns)" % (what, off), off >= -1000)
    if took is not None:
        expect("%s: the first change within the start the instrument measured (%d ns, measured %d ns)" % (what, off, took),
               off <= took + 1000000)
    return took or 0


# ---- namespaces on one bridge

class Bridge:
    """n namespaces, each with one veth end (address 10.77.0.k/24, the LXI group routed there)
    whose peer sits in a hub namespace's bridge. Nothing is made in the test's own namespace."""

    def __init__(self, n):
        tag = ("zt%d" % os.getpid())[-8:]
        self.hub = tag + "-hub"
        self.names = ["%s-%d" % (tag, k) for k in range(n)]
        self.made = []
        atexit.register(self.remove)
        self.ip("netns", "add", self.hub)
        self.made.append(self.hub)
        self.ip("-n", self.hub, "link", "add", "br0", "type", "bridge", "mcast_snooping", "0")
        self.ip("-n", self.hub, "link", "set", "br0", "up")
        for k, ns in enumerate(self.names):
            self.ip("netns", "add", ns)
            self.made.append(ns)
            self.ip("link", "add", "eth0", "netns", ns, "type", "veth", "peer", "name", "p%d" % k, "netns", self.hub)
            self.ip("-n", self.hub, "link", "set", "p%d" % k, "master", "br0", "up")
            self.ip("-n", ns, "link", "set", "lo", "up")
            self.ip("-n", ns, "addr", "add", "10.77.0.%d/24" % (k + 1), "dev", "eth0")
            self.ip("-n", ns, "link", "set", "eth0", "up")
            self.ip("-n", ns, "route", "add", "224.0.0.0/4", "dev", "eth0")

    @staticmethod
    def ip(*args):
        subprocess.run(("ip",) + args, check=True, capture_output=True)

    def remove(self):
        for ns in self.made:
            pids = subprocess.run(["ip", "netns", "pids", ns], capture_output=True, text=True).stdout.split()
            for pid in pids:
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except OSError:
                    pass
        for ns in self.made:
            subprocess.run(["ip", "netns", "delete", ns], capture_output=True)
        self.made = []


def namespaces_possible():
    """'' where namespaces can be made here, else why not."""
    if os.geteuid() != 0:
        return "needs root (ip netns)"
    probe = "ztprobe%d" % os.getpid()
    r = subprocess.run(["ip", "netns", "add", probe], capture_output=True, text=True)
    if r.returncode != 0:
        return "ip netns add: " + r.stderr.strip()
    subprocess.run(["ip", "netns", "delete", probe], capture_output=True)
    return ""


class Instrument:
    """zotrel /T1 headless in namespace ns (None: this one), SCPI on a Unix socket in d, its VCD
    and statistics there."""

    def __init__(self, d, ns, env=None):
        self.dir, self.ns = d, ns
        self.sock_path = os.path.join(d, "scpi.sock")
        self.vcd = os.path.join(d, "run.vcd")
        self.stats_path = os.path.join(d, "stats.json")
        e = dict(os.environ, ZOTREL_DISPLAY="none", ZOTREL_SCPI="unix:" + self.sock_path, ZOTREL_VCD=self.vcd,
                 ZOTREL_STATS=self.stats_path)
        e.update(env or {})
        prefix = ["ip", "netns", "exec", ns] if ns else []
        self.err = open(os.path.join(d, "stderr"), "wb")
        self.proc = subprocess.Popen(prefix + [BIN, "/T1"], cwd=d, env=e, stdout=subprocess.DEVNULL, stderr=self.err)
        atexit.register(self.end_left)
        deadline = time.monotonic() + 10
        self.sock = None
        while time.monotonic() < deadline and self.sock is None:
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(self.sock_path)
                self.sock = s
            except OSError:
                if self.proc.poll() is not None:
                    break
                time.sleep(0.02)
        if self.sock is None:
            raise RuntimeError("zotrel does not listen: " + open(os.path.join(d, "stderr")).read())

    def q(self, message, timeout=10):
        send(self.sock, message)
        return read_line(self.sock, timeout)

    def w(self, message):
        send(self.sock, message)

    def stop(self):
        self.sock.close()
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            rc = self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            rc = self.proc.wait()
        self.err.close()
        return rc

    def stats(self):
        import json
        return json.load(open(self.stats_path))

    def end_left(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def in_namespace(ns, *argv, **kw):
    """A program run in namespace ns (this one for None)."""
    prefix = ["ip", "netns", "exec", ns] if ns else []
    return subprocess.run(prefix + list(argv), **kw)


# run as a program: the sender and the listener the tests start inside a namespace
#   timeline.py send ID SEQUENCE NS DOMAIN COPIES    one message, COPIES times; NS +N or -N: that many ns
#                                                    from CLOCK_REALTIME now; the stamp used is printed
#   timeline.py listen SECONDS                       each message heard, one line each
if __name__ == "__main__":
    if sys.argv[1] == "send":
        event_id, sequence, domain, copies = sys.argv[2], int(sys.argv[3]), int(sys.argv[5]), int(sys.argv[6])
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
        ns = int(sys.argv[4]) + (time.time_ns() if sys.argv[4][0] in "+-" else 0)
        print(ns, flush=True)
        for copy in range(copies):
            s.sendto(lxi_message(event_id, sequence, ns, domain, 2 if copy else 0), (LXI_GROUP, LXI_PORT))
    elif sys.argv[1] == "listen":
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        s.bind((LXI_GROUP, LXI_PORT))
        s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton(LXI_GROUP) + socket.inet_aton("0.0.0.0"))
        print("ready", flush=True)
        deadline = time.monotonic() + float(sys.argv[2])
        while time.monotonic() < deadline:
            s.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                data = s.recv(1500)
            except socket.timeout:
                break
            got = lxi_decode(data)
            if got:
                print("%d %s %d %d %d" % got, flush=True)
