# What the remote benchmarks share: the zotrel program to run ($ZOTREL_BIN, or build/zotrel
# beside this folder), the tests' socket helpers, one way to start it headless and reach it, and
# one way to print a latency spread.
import math, os, socket, subprocess, sys, tempfile, time

here = os.path.dirname(os.path.abspath(__file__))
binary = os.environ.get("ZOTREL_BIN") or os.path.join(here, "..", "build", "zotrel")
os.environ.setdefault("ZOTREL_BIN", binary)
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e", "lib"))


def quantile(values, q):
    """The q-quantile by nearest rank: the least value with at least q*n values at or below it
    (the 99th of 100 is p99, not the largest)."""
    v = sorted(values)
    return v[min(len(v) - 1, max(0, math.ceil(q * len(v) - 1e-9) - 1))]


def figures(us):
    return "p50 %7.1f  p99 %7.1f  max %8.1f us" % (quantile(us, 0.5), quantile(us, 0.99), max(us))


def start(args, scpi="", env=None):
    """zotrel with args, headless, in a scratch directory of its own, listening on a fresh
    loopback port (and on the endpoints in scpi, a ZOTREL_SCPI tail), with the variables in env
    besides; a value of env may name the directory as {work}: (the process, the port, the
    directory)."""
    from scpi import free_port
    port = free_port()
    work = tempfile.mkdtemp(prefix="zotrel-bench.")
    e = dict(os.environ, ZOTREL_DISPLAY="none", ZOTREL_SCPI="127.0.0.1:%d%s" % (port, scpi))
    e.update({k: v.format(work=work) for k, v in (env or {}).items()})
    proc = subprocess.Popen([binary] + list(args), cwd=work, env=e, stdout=subprocess.DEVNULL)
    return proc, port, work


def connect(port, timeout=5):
    """A socket to port of loopback, once something listens there (500 tries 10 ms apart)."""
    for _ in range(500):
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=timeout)
        except OSError:
            time.sleep(0.01)
    raise RuntimeError("nothing listens on port %d" % port)


def client(port):
    """A raw client of port, as an instrument client has it: a message goes at once (TCP_NODELAY)."""
    s = connect(port)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s
