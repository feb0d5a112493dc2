# A bare ONC RPC client over TCP for the VXI-11 tests: records built word by word, so that a
# test can send what no library would (garbage, oversized fragments, unknown programs), and
# the calls PyVISA does not make (device_abort, create_intr_chan).
import socket
import struct

CORE, ABORT, INTR, PORTMAP = 0x0607AF, 0x0607B0, 0x0607B1, 100000
FLAG_WAITLOCK, FLAG_END, FLAG_TERMCHAR = 1, 8, 128


def words(*ws):
    return b"".join(struct.pack(">I", w & 0xFFFFFFFF) for w in ws)


def opaque(data):
    pad = (4 - len(data) % 4) % 4
    return words(len(data)) + data + b"\0" * pad


def call_body(xid, prog, vers, proc, args=b""):
    return words(xid, 0, 2, prog, vers, proc, 0, 0, 0, 0) + args


def marked(body, last=True):
    return words((0x80000000 if last else 0) | len(body)) + body


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError("closed")
        data += chunk
    return data


def recv_record(sock):
    out = b""
    while True:
        (h,) = struct.unpack(">I", recv_exact(sock, 4))
        out += recv_exact(sock, h & 0x7FFFFFFF)
        if h & 0x80000000:
            return out


def reply_words(record):
    """(xid, reply status, accept status or reject, the rest) of a reply record."""
    xid, mtype, status = struct.unpack(">III", record[:12])
    assert mtype == 1
    if status == 0:   # accepted: verifier, then the accept status
        (vlen,) = struct.unpack(">I", record[16:20])
        at = 20 + (vlen + 3) // 4 * 4
        (stat,) = struct.unpack(">I", record[at:at + 4])
        return xid, 0, stat, record[at + 4:]
    (reason,) = struct.unpack(">I", record[12:16])
    return xid, 1, reason, record[16:]


class Rpc:
    def __init__(self, port, host="127.0.0.1", timeout=10):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.xid = 100

    def call(self, prog, vers, proc, args=b""):
        self.xid += 1
        self.sock.sendall(marked(call_body(self.xid, prog, vers, proc, args)))
        return reply_words(recv_record(self.sock))

    def results(self, prog, proc, args=b"", vers=1):
        xid, status, stat, rest = self.call(prog, vers, proc, args)
        assert status == 0 and stat == 0, (status, stat)
        return rest

    def close(self):
        self.sock.close()


def getport(prog=CORE, vers=1, proto=6, host="127.0.0.1"):
    r = Rpc(111, host)
    rest = r.results(PORTMAP, 3, words(prog, vers, proto, 0), vers=2)
    r.close()
    return struct.unpack(">I", rest[:4])[0]


class Link:
    """One link on a core connection of its own."""

    def __init__(self, host="127.0.0.1", device=b"inst0", lock=False, lock_timeout=0):
        self.port = getport(host=host)
        self.rpc = Rpc(self.port, host)
        rest = self.rpc.results(CORE, 10, words(1234, int(lock), lock_timeout) + opaque(device))
        self.error, self.lid, self.abort_port, self.max_recv = struct.unpack(">iiII", rest[:16])

    def write(self, data, flags=FLAG_END, io_timeout=5000, lock_timeout=0):
        rest = self.rpc.results(CORE, 11, words(self.lid, io_timeout, lock_timeout, flags) + opaque(data))
        return struct.unpack(">iI", rest[:8])

    def read(self, size=65536, io_timeout=5000, flags=0, term=0):
        rest = self.rpc.results(CORE, 12, words(self.lid, size, io_timeout, 0, flags, term))
        error, reason, n = struct.unpack(">iiI", rest[:12])
        return error, reason, rest[12:12 + n]

    def generic(self, proc, flags=0, lock_timeout=0, io_timeout=5000):
        rest = self.rpc.results(CORE, proc, words(self.lid, flags, lock_timeout, io_timeout))
        return struct.unpack(">i", rest[:4])[0], rest[4:]

    def close(self):
        try:
            self.rpc.results(CORE, 23, words(self.lid))
        finally:
            self.rpc.close()


class InterruptServer:
    """The client's side of the interrupt channel: accepts the instrument's connection and keeps
    each call's (program, version, procedure, arguments) as it comes."""

    def __init__(self):
        import threading
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen()
        self.port = self.listener.getsockname()[1]
        self.calls = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        try:
            conn, _ = self.listener.accept()
            while True:
                record = recv_record(conn)
                xid, mtype, rpcv, prog, vers, proc = struct.unpack(">IIIIII", record[:24])
                self.calls.append((prog, vers, proc, record[40:]))
        except (OSError, EOFError):
            pass

    def wait(self, n, timeout=10):
        import time
        deadline = time.monotonic() + timeout
        while len(self.calls) < n and time.monotonic() < deadline:
            time.sleep(0.01)
        return self.calls[:]
