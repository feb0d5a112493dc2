# Helpers for the remote-control tests: a headless zotrel with ZOTREL_SCPI, PyVISA and raw
# socket clients, the port log read back. Run by /usr/bin/python3 (Debian's pyvisa lives there).
import atexit
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

BIN = os.environ["ZOTREL_BIN"]
# zotrel.sh's scratch directory, handed over by the script that became this program: removed
# at exit, last (after every zotrel left running is ended)
if os.environ.get("ZR_ROOT") and os.environ.pop("ZR_ROOT_HANDED", None):
    atexit.register(shutil.rmtree, os.environ["ZR_ROOT"], True)
failures = 0
checks = 0


def fail(what):
    global failures
    failures += 1
    print("FAIL: " + what, flush=True)


def expect_eq(what, expected, actual):
    global checks
    if expected == actual:
        checks += 1
    else:
        fail("%s: expected [%s], got [%s]" % (what, expected, actual))


def expect(what, condition, detail=""):
    global checks
    if condition:
        checks += 1
    else:
        fail(what + (": " + detail if detail else ""))


def finish():
    if failures:
        print("%d check(s) failed, %d passed" % (failures, checks))
        sys.exit(1)
    print("all %d checks passed" % checks)
    sys.exit(0)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def workdir(name):
    root = os.environ.get("ZR_ROOT")
    if not root:
        root = tempfile.mkdtemp(prefix="zotrel-scpi.")
        os.environ["ZR_ROOT"] = root
        atexit.register(shutil.rmtree, root, True)
    d = os.path.join(root, name)
    os.makedirs(d, exist_ok=True)
    return d


class Zotrel:
    """zotrel in dir, headless, listening on a fresh loopback port (and what endpoints adds)."""

    def __init__(self, d, args=(), keys=None, endpoints=None, env=None, tcp=True):
        self.dir = d
        self.port = free_port() if tcp else None
        listen = []
        if tcp:
            listen.append("127.0.0.1:%d" % self.port)
        listen += endpoints or []
        e = dict(os.environ, ZOTREL_DISPLAY="none", ZOTREL_PORTLOG=os.path.join(d, "port.log"),
                 ZOTREL_SCPI=",".join(listen))
        if keys is not None:
            with open(os.path.join(d, "keys.txt"), "w") as f:
                f.write(keys + "\n")
            e["ZOTREL_KEYS"] = os.path.join(d, "keys.txt")
        e.update(env or {})
        self.out = open(os.path.join(d, "stdout"), "wb")
        self.err = open(os.path.join(d, "stderr"), "wb")
        self.proc = subprocess.Popen([BIN] + list(args), cwd=d, env=e, stdout=self.out, stderr=self.err)
        atexit.register(self.end_left)   # before the directory goes: a test that died leaves nothing playing
        if tcp:
            self.wait_listening()

    def wait_listening(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if self.proc.poll() is not None:
                    break
                time.sleep(0.02)
        raise RuntimeError("zotrel does not listen: " + self.stderr())

    def wait_vxi11(self, port=111):
        """Until the portmapper (ours, on port 111 of loopback) answers."""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return
            except OSError:
                if self.proc.poll() is not None:
                    break
                time.sleep(0.02)
        raise RuntimeError("zotrel does not answer for VXI-11: " + self.stderr())

    def instr(self, timeout_ms=5000):
        """A PyVISA TCPIP::127.0.0.1::INSTR resource with its default terminations."""
        import pyvisa
        rm = pyvisa.ResourceManager("@py")
        inst = rm.open_resource("TCPIP::127.0.0.1::INSTR")
        inst.timeout = timeout_ms
        return inst

    def end_left(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def stderr(self):
        with open(os.path.join(self.dir, "stderr"), errors="replace") as f:
            return f.read()

    def own_stderr(self):
        """stderr without the lines a run without a data file and a headless run add (zr_stderr)"""
        run_lines = re.compile(r"zotrel: (no data file named and no ZOTREL\.DAT here: playing the start table |"
                               r"playing .*; stop it with kill -TERM \d+ \(or SIGHUP\)$|stopped by [A-Za-z0-9 ]* after \d+ ticks?)")
        return "".join(line for line in self.stderr().splitlines(True) if not run_lines.match(line))

    def visa(self, timeout_ms=5000):
        import pyvisa
        rm = pyvisa.ResourceManager("@py")
        inst = rm.open_resource("TCPIP::127.0.0.1::%d::SOCKET" % self.port)
        inst.read_termination = "\n"
        inst.write_termination = "\n"
        inst.timeout = timeout_ms
        return inst

    def raw(self, timeout=5):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=timeout)
        # as an instrument client does (PyVISA too): a message goes at once, not held back until
        # the previous one is acknowledged, which the server's delayed ACK puts 40 ms off
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return s

    def stop(self, sig=15, timeout=20):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            rc = self.proc.wait()
        self.out.close()
        self.err.close()
        return rc

    def wait(self, timeout=20):
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            rc = -9
        self.out.close()
        self.err.close()
        return rc


def send(sock, message):
    """One message, its answer (if any) left to read."""
    sock.sendall(message.encode() + b"\n")


def query_raw(sock, message, timeout=5):
    """One message, one answer line (without LF)."""
    sock.settimeout(timeout)
    send(sock, message)
    return read_line(sock, timeout)


def talk(sock):
    """A script's two verbs on one raw client: q(message), its answer line, and w(message)."""
    return (lambda message: query_raw(sock, message)), (lambda message: send(sock, message))


def read_line(sock, timeout=5):
    """The next answer line (without LF)."""
    sock.settimeout(timeout)
    data = b""
    while not data.endswith(b"\n"):
        chunk = sock.recv(65536)
        if not chunk:
            raise EOFError("connection closed")
        data += chunk
    return data[:-1].decode()


def port_writes(path, port):
    """The values written to port, in order, as ints."""
    out = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 4 and parts[1] == "out" and parts[2].lower() == port:
                out.append(int(parts[3], 16))
    return out


def runs(values, bit):
    """(level, ticks) for each run of equal levels of one bit over the writes, one write a tick."""
    result = []
    for v in values:
        level = v >> bit & 1
        if result and result[-1][0] == level:
            result[-1][1] += 1
        else:
            result.append([level, 1])
    return [tuple(r) for r in result]


def wait_for_file(path, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return True
        time.sleep(0.02)
    return False


def at_t1_with_vcd(name):
    """A headless zotrel at /T1 in the scratch directory name, writing its lines' VCD there:
    (the Zotrel, the VCD's path)."""
    d = workdir(name)
    vcd = os.path.join(d, "run.vcd")
    return Zotrel(d, args=["/T1"], env={"ZOTREL_VCD": vcd}), vcd


def until_ticks(sock, ticks, timeout=5):
    """Until TIM? has counted ticks (timeout s at most): the untouched play is on the lines."""
    deadline = time.monotonic() + timeout
    while int(query_raw(sock, "TIM?").split(",")[1]) < ticks and time.monotonic() < deadline:
        time.sleep(0.005)


def until_run(sock, what, test, timeout=20):
    """RUN? asked until test holds for its answer (a string: the answer starts with it), that
    answer; past timeout s the check what fails, with the last answer."""
    if isinstance(test, str):
        prefix = test
        test = lambda got: got.startswith(prefix)
    deadline = time.monotonic() + timeout
    got = None
    while time.monotonic() < deadline:
        got = query_raw(sock, "RUN?")
        if test(got):
            return got
        time.sleep(0.01)
    fail("%s: never (RUN? last %s)" % (what, got))
    return got


def vcd_changes(path):
    """The changes in a VCD, one (time, {identifier: level}) for each time some wire changes at,
    in order."""
    changes, cur, body, t = [], {}, False, 0
    for line in open(path):
        line = line.strip()
        if line.startswith("$enddefinitions"):
            body = True
            continue
        if not body or not line or line.startswith("$"):
            continue
        if line.startswith("#"):
            if cur:
                changes.append((t, cur))
                cur = {}
            t = int(line[1:])
            continue
        if line[0] in "01":
            cur[line[1:]] = int(line[0])
    if cur:
        changes.append((t, cur))
    return changes


def vcd_bursts(path):
    """The sequencer's stretches in a VCD (D5 high: the idle byte has it low), each as the number
    of D4 turns in it, in order."""
    bursts, level, d4, turns = [], 0, 0, 0
    for _, cur in vcd_changes(path):
        nf = cur.get("f", level)
        ne = cur.get("e", d4)
        if nf == 1 and level == 0:
            turns = 0
        if nf == 1 and ne != d4:
            turns += 1
        if nf == 0 and level == 1:
            bursts.append(turns)
        level, d4 = nf, ne
    return bursts
