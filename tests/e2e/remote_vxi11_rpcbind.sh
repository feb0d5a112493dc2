# The VXI-11 instrument with the system's portmapper running: ZOTREL registers its core
# channel with rpcbind (rpcinfo lists program 0x0607AF version 1 over TCP at the port the
# system chose), PyVISA's INSTR and lxi-tools find it through rpcbind, and at exit the
# registration is gone. In network and mount namespaces of the test's own (a tmpfs on /run for
# rpcbind's socket and lock, so that no rpcbind of the machine is seen or touched). Needs root
# (rpcbind gives up its rights to a user of its own) and the rpcbind package: skipped without.
set -u
if [ "$(id -u)" -ne 0 ] || ! command -v rpcbind > /dev/null || ! command -v rpcinfo > /dev/null; then
  echo "skipped: rpcbind (needs root and the rpcbind package)"
  exit 0
fi
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
exec unshare -nm sh -c 'mount -t tmpfs tmpfs /run && ip link set lo up && exec /usr/bin/python3 -' <<'PY'
import os, re, shutil, subprocess, time
from scpi import *

rpcbind = subprocess.Popen(["rpcbind", "-f"], stderr=subprocess.DEVNULL)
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
while not ours and time.monotonic() < deadline:
    ours = [r for r in registered()[1] if r[0] == "395183"]
    time.sleep(0.05)
expect_eq("registered: program 0x0607AF version 1 over TCP", [["395183", "1", "tcp"]], [r[:3] for r in ours])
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
expect_eq("the first one's mapping stays", ours[:1], [r for r in registered()[1] if r[0] == "395183"])
z.proc.kill()
z.wait()
d3 = workdir("third")
z = Zotrel(d3, endpoints=["vxi11:127.0.0.1"], tcp=False)
deadline = time.monotonic() + 10
mapped = ours
while (not mapped or mapped == ours) and time.monotonic() < deadline:   # the stale one goes, then the new one comes
    mapped = [r for r in registered()[1] if r[0] == "395183"]
    time.sleep(0.05)
expect("the mapping a killed instrument left is replaced by the next one's", len(mapped) == 1 and mapped != ours,
       "%s -> %s" % (ours, mapped))
inst = z.instr()
expect("the next one is found", inst.query("*IDN?").startswith("ZOTREL,"))
inst.close()
expect_eq("exit code", 0, z.stop())
expect("at exit the registration is gone", not [r for r in registered()[1] if r[0] == "395183"], str(registered()))
rpcbind.terminate()
rpcbind.wait()
finish()
PY
