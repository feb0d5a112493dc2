# The VXI-11 instrument with the system's portmapper running: ZOTREL registers its core
# channel with rpcbind (rpcinfo lists program 0x0607AF version 1 over TCP at the port the
# system chose, and over UDP for discovery's forwarded CALLIT), PyVISA's INSTR, lxi scpi and lxi
# discover find it through rpcbind, and at exit the registration is gone. In network and mount
# namespaces of the test's own (a tmpfs on /run for rpcbind's socket and lock, so that no
# rpcbind of the machine is seen or touched). Needs root
# (rpcbind gives up its rights to a user of its own) and the rpcbind package: skipped without.
set -u
if [ "$(id -u)" -ne 0 ] || ! command -v rpcbind > /dev/null || ! command -v rpcinfo > /dev/null; then
  echo "skipped: rpcbind (needs root and the rpcbind package)"
  exit 0
fi
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
exec unshare -nm sh -c 'mount -t tmpfs tmpfs /run && ip link set lo up && exec /usr/bin/python3 -' <<'PY'
import os, re, shutil, socket, subprocess, time
from scpi import *
from vxi11 import *

rpcbind = subprocess.Popen(["rpcbind", "-f", "-r"], stderr=subprocess.DEVNULL)
def registered():
    p = subprocess.run(["rpcinfo", "-p", "127.0.0.1"], capture_output=True, text=True, timeout=10)
    return p.returncode, [l.split() for l in p.stdout.splitlines()[1:]]
deadline = time.monotonic() + 10
while registered()[0] != 0 and time.monotonic() < deadline:
    time.sleep(0.05)
expect_eq("rpcbind answers", 0, registered()[0])
expect("nothing of ours registered before", not [r for r in registered()[1] if r[0] == "395183"])

d = workdir("rpcbind")
z = Zotrel(d, endpoints=["vxi11:127.0.0.1"], tcp=False)
deadline = time.monotonic() + 10
ours = []
while len(ours) < 2 and time.monotonic() < deadline:   # TCP, then UDP
    ours = sorted(r for r in registered()[1] if r[0] == "395183")
    time.sleep(0.05)
# over UDP too: rpcbind forwards a broadcast CALLIT there, and answers nothing without
expect_eq("registered: program 0x0607AF version 1 over TCP and UDP", [["395183", "1", "tcp"], ["395183", "1", "udp"]],
          [r[:3] for r in ours])
out = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True).stdout
listening = [l for l in out.splitlines() if "zotrel" in l]
expect("ZOTREL does not listen on port 111 itself", not [l for l in listening if ":111 " in l], "\n".join(listening))
expect("the port registered is ZOTREL's core channel", ours and [l for l in listening if ":%s " % ours[0][3] in l],
       "\n".join(listening))
inst = z.instr()
expect("PyVISA's INSTR through rpcbind", re.fullmatch(r"ZOTREL,ZOTREL,0,[0-9.]+\n", inst.query("*IDN?")) is not None)
inst.close()
if shutil.which("lxi"):
    p = subprocess.run(["lxi", "scpi", "-a", "127.0.0.1", "*IDN?"], capture_output=True, timeout=30)
    expect("lxi scpi through rpcbind", p.stdout.startswith(b"ZOTREL,ZOTREL,0,"), repr(p.stdout))
# a second instrument while the first answers: refused; the mapping of one killed: replaced
d2 = workdir("second")
p = subprocess.run([BIN], cwd=d2, env=dict(os.environ, ZOTREL_DISPLAY="none", ZOTREL_SCPI="vxi11:127.0.0.1"),
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=30)
lines = p.stderr.decode().strip().split("\n")
expect_eq("a second instrument while the first answers: exit 1", 1, p.returncode)
expect("... one line naming ZOTREL_SCPI and the other instrument",
       len(lines) == 1 and lines[0].startswith("zotrel: ZOTREL_SCPI") and "another instrument" in lines[0], str(lines))
expect_eq("the first one's mapping stays", ours, sorted(r for r in registered()[1] if r[0] == "395183"))
z.proc.kill()
z.wait()
d3 = workdir("third")
z = Zotrel(d3, endpoints=["vxi11:127.0.0.1"], tcp=False)
deadline = time.monotonic() + 10
mapped = ours
def replaced(m):   # both of the killed one's mappings gone, both of the next one's there
    return len(m) == 2 and not set(r[3] for r in m) & set(r[3] for r in ours)
while not replaced(mapped) and time.monotonic() < deadline:   # the stale ones go, then the new ones come
    mapped = sorted(r for r in registered()[1] if r[0] == "395183")
    time.sleep(0.05)
expect("the mappings a killed instrument left are replaced by the next one's", replaced(mapped),
       "%s -> %s" % (ours, mapped))
inst = z.instr()
expect("the next one is found", inst.query("*IDN?").startswith("ZOTREL,"))
inst.close()
expect_eq("exit code", 0, z.stop())
expect("at exit the registration is gone", not [r for r in registered()[1] if r[0] == "395183"], str(registered()))

# discovery through rpcbind on a subnet (a veth pair in this namespace): a broadcast CALLIT of
# the core channel's NULL goes to rpcbind, which forwards it to the instrument over UDP; and
# lxi discover finds it
veth = ["ip link add zv0 type veth peer name zv1", "ip addr add 10.9.0.1/24 broadcast 10.9.0.255 dev zv0",
        "ip addr add 10.9.0.2/24 broadcast 10.9.0.255 dev zv1", "ip link set zv0 up", "ip link set zv1 up"]
if shutil.which("lxi") and all(subprocess.run(c.split(), capture_output=True).returncode == 0 for c in veth):
    d4 = workdir("subnet")
    z = Zotrel(d4, endpoints=["vxi11:10.9.0.1"], tcp=False)
    deadline = time.monotonic() + 10
    while len([r for r in registered()[1] if r[0] == "395183"]) < 2 and time.monotonic() < deadline:
        time.sleep(0.05)
    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    u.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    u.bind(("10.9.0.2", 0))
    u.settimeout(3)
    u.sendto(call_body(78, PORTMAP, 2, 5, words(CORE, 1, 0, 0)), ("10.9.0.255", 111))
    try:
        xid, status, stat, rest = reply_words(u.recvfrom(1000)[0])
        expect_eq("a broadcast CALLIT of the core channel's NULL, forwarded by rpcbind: answered", (78, 0, 0), (xid, status, stat))
    except socket.timeout:
        fail("a broadcast CALLIT of the core channel's NULL, forwarded by rpcbind: answered")
    u.close()
    p = subprocess.run(["lxi", "discover", "-t", "1"], capture_output=True, timeout=30)
    expect("lxi discover finds the instrument through rpcbind",
           re.search(rb'Found "ZOTREL,ZOTREL,0,[0-9.]+" on address 10\.9\.0\.1', p.stdout) is not None, repr(p.stdout))
    expect_eq("exit code", 0, z.stop())
else:
    print("skipped: discovery through rpcbind (no lxi or no veth pair)")
rpcbind.terminate()
rpcbind.wait()
finish()
PY
