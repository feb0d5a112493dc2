# What a remote client may touch, tried as an attacker: ZOTREL runs as root in a scratch
# directory; another user (nobody) reaches its loopback port. MMEM:STOR onto a .profile, an
# authorized_keys, a root file that is no data file, another user's data file, a link, the live
# VCD and port log, the statistics, the key script and the socket is refused and leaves each
# as it was; MMEM:LOAD of each answers exactly as for a name that is not there; the Unix socket
# is closed to that user. Then, in a sticky directory, that user flips the stored name between
# a file of theirs and a link to a root file, and between nothing and a file of theirs, while
# storing onto it: no file of theirs is ever replaced, nothing is written through the link.
source "$ZOTREL_TESTLIB/zotrel.sh"
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
if [ "$(id -u)" -ne 0 ]; then   # the unit tests of test_scpi keep the rules for a user's own run
  echo "skipped: the attacker is another user, which only root can make (setpriv)"
  exit 0
fi
zr_handover   # the Python below removes the scratch directory at its exit
exec /usr/bin/python3 - <<'PY'
import hashlib, json, os, signal, socket, stat, subprocess, time
from scpi import *

AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
HEADER = "ZOTREL DATA FILE\r\n"
DATA = HEADER + "3\t\t;wait\r\n0\t0\t;0\r\n" + "".join("1\t1\t;%d\r\n" % j for j in range(1, 140))

root = workdir("confined")
os.chmod(os.environ["ZR_ROOT"], 0o711)   # the attacker may pass through, never list
os.chmod(root, 0o711)


def as_nobody(code, *args, cwd=None):
    """code run by python as nobody; its standard output parsed as JSON"""
    r = subprocess.run(AS_NOBODY + ["/usr/bin/python3", "-c", code] + [str(a) for a in args],
                       capture_output=True, text=True, timeout=240, cwd=cwd)
    if r.returncode != 0:
        fail("the attacker's client failed: " + r.stderr[-2000:])
        return None
    return json.loads(r.stdout)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def put(path, text, owner=None, mode=0o644):
    with open(path, "w", newline="") as f:
        f.write(text)
    os.chmod(path, mode)
    if owner is not None:
        os.chown(path, owner, owner)


# the attacker's clients ask over the socket s one line at a time
ASK = r'''
buffer = b""
def ask(message):
    global buffer
    s.sendall(message.encode() + b"\n")
    while b"\n" not in buffer:
        chunk = s.recv(65536)
        if not chunk: raise EOFError("closed")
        buffer += chunk
    line, buffer = buffer.split(b"\n", 1)
    return line.decode()
'''

CLIENT = r'''
import json, socket, sys
port = int(sys.argv[1])
s = socket.create_connection(("127.0.0.1", port), timeout=20)
#ASK#
out = {}
for name in sys.argv[2:]:
    load = ask('MMEM:LOAD "%s";SYST:ERR?' % name)   # first: a store may make the name
    out[name] = {"load": load, "stor": ask('MMEM:STOR "%s";SYST:ERR?' % name)}
print(json.dumps(out))
'''
CLIENT = CLIENT.replace("#ASK#\n", ASK)

# ---- the victim's directory: ZOTREL runs as root in it
d = os.path.join(root, "home")
os.makedirs(d)
os.chmod(d, 0o755)
put(os.path.join(d, ".profile"), "PATH=$HOME/bin:$PATH\n")
put(os.path.join(d, "authorized_keys"), "ssh-ed25519 AAAAC3Nza root@lab\n", mode=0o600)
put(os.path.join(d, "notes.txt"), "root's notes, no data file\n")
put(os.path.join(d, "theirs.dat"), DATA, owner=12345)                # another user's data file
put(os.path.join(root, "secret.dat"), DATA, mode=0o600)              # root's, outside
os.symlink("../secret.dat", os.path.join(d, "link.dat"))
put(os.path.join(d, "stats.dat"), DATA)                              # a data file until the exit writes the figures
os.mkfifo(os.path.join(d, "fifo.dat"), 0o644)
os.mkdir(os.path.join(d, "dir.dat"))
kept = [".profile", "authorized_keys", "notes.txt", "theirs.dat", "stats.dat"]
before = {n: digest(os.path.join(d, n)) for n in kept}
before["../secret.dat"] = digest(os.path.join(root, "secret.dat"))

z = Zotrel(d, args=["/T1"], keys="ms:1", endpoints=["unix:zotrel.sock"],
           env={"ZOTREL_VCD": "rec.vcd", "ZOTREL_STATS": "stats.dat", "ZOTREL_TIMER_CATCHUP": "1000"})
expect("the VCD is being written", wait_for_file(os.path.join(d, "rec.vcd")))
expect("the port log is being written", wait_for_file(os.path.join(d, "port.log")))
live = {n: os.stat(os.path.join(d, n)).st_ino for n in ["rec.vcd", "port.log"]}

targets = kept + ["link.dat", "rec.vcd", "port.log", "keys.txt", "zotrel.sock", "fifo.dat", "dir.dat"]
missing = ["missing-%d.dat" % k for k in range(3)]
answers = as_nobody(CLIENT, z.port, *(targets + missing)) or {}

refused = 'exists and is not replaced (only a ZOTREL data file of this user\'s that ZOTREL does not hold is)"'
for name in targets:
    a = answers.get(name, {"stor": "", "load": ""})
    expect_eq("STOR %s is refused" % name, '-257,"File name error;%s: %s' % (name, refused), a["stor"])
    for m in missing:   # the same code and text as for a name not there, but for the name
        expect_eq("LOAD %s reads as LOAD %s" % (name, m), answers.get(m, {}).get("load", "?").replace(m, name), a["load"])
for m in missing:
    expect_eq("a missing name: not found", '-256,"File name not found;%s: no ZOTREL data file of this user\'s by that name"' % m,
              answers.get(m, {}).get("load"))
    expect_eq("a missing name is made by STOR", "0,\"No error\"", answers.get(m, {}).get("stor"))

# the same refusal through socat, as a lab script would send it
r = subprocess.run(AS_NOBODY + ["socat", "-t", "2", "-", "TCP:127.0.0.1:%d" % z.port],
                   input='MMEM:STOR ".profile";SYST:ERR?\n', capture_output=True, text=True, timeout=30)
expect_eq("socat: STOR .profile is refused", '-257,"File name error;.profile: ' + refused, r.stdout.strip())
# the Unix socket is root's own: the attacker cannot even connect
r = subprocess.run(AS_NOBODY + ["socat", "-t", "2", "-", "UNIX-CONNECT:" + os.path.join(d, "zotrel.sock")],
                   input="*IDN?\n", capture_output=True, text=True, timeout=30)
expect("the Unix socket refuses another user", r.returncode != 0 and r.stdout == "", r.stdout + r.stderr)

for n in kept:
    expect_eq("%s untouched" % n, before[n], digest(os.path.join(d, n)))
expect_eq("the link's target untouched", before["../secret.dat"], digest(os.path.join(root, "secret.dat")))
expect_eq("the link is still the link", "../secret.dat", os.readlink(os.path.join(d, "link.dat")))
expect("the FIFO is still a FIFO", stat.S_ISFIFO(os.lstat(os.path.join(d, "fifo.dat")).st_mode))
expect_eq("theirs.dat is still theirs", 12345, os.stat(os.path.join(d, "theirs.dat")).st_uid)
sizes = {n: os.path.getsize(os.path.join(d, n)) for n in live}
time.sleep(0.6)
for n, inode in live.items():
    expect_eq("%s is still the recording's file" % n, inode, os.stat(os.path.join(d, n)).st_ino)
    expect("%s still grows" % n, os.path.getsize(os.path.join(d, n)) > sizes[n])
with open(os.path.join(d, "rec.vcd")) as f:
    expect("rec.vcd is still a VCD", f.readline().startswith("$"))
for m in missing:
    st = os.stat(os.path.join(d, m))
    expect_eq("%s made as ZOTREL's user" % m, 0, st.st_uid)
    with open(os.path.join(d, m), newline="") as f:
        expect_eq("%s is a data file" % m, HEADER, f.readline())
expect_eq("no temporary left", [], [n for n in os.listdir(d) if n.startswith(".zotrel-") and n.endswith(".tmp")])
expect_eq("the run ends in order", 0, z.stop())
expect("the statistics are written at the exit", digest(os.path.join(d, "stats.dat")) != before["stats.dat"])

# ---- a sticky directory shared with the attacker, who flips the name stored onto
FLIPPER = r'''
import ctypes, json, os, socket, sys, threading
libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD, NOREPLACE, EXCHANGE = -100, 1, 2
def rename2(a, b, flags):
    if libc.renameat2(AT_FDCWD, a.encode(), AT_FDCWD, b.encode(), flags) != 0:
        return ctypes.get_errno()
    return 0
port, secret, data = int(sys.argv[1]), sys.argv[2], sys.argv[3]
s = socket.create_connection(("127.0.0.1", port), timeout=60)
#ASK#
out = {"exchange": [], "free": [], "flips": 0}
def mine(name):
    with open(name, "w", newline="") as f: f.write(data)
    return os.open(name, os.O_RDONLY)
# 1: flip.dat is a data file of the attacker's one moment and a link to root's file the next
held = mine("flip.dat")
os.symlink(secret, "flip.lnk")
stop = False
def exchange():
    while not stop:
        if rename2("flip.lnk", "flip.dat", EXCHANGE) == 0: out["flips"] += 1
t = threading.Thread(target=exchange); t.start()
for i in range(150):
    out["exchange"].append(ask('MMEM:STOR "flip.dat";SYST:ERR?'))
stop = True; t.join()
out["exchanged_kept"] = os.fstat(held).st_nlink == 1 and open("/proc/self/fd/%d" % held, newline="").read() == data
links = [n for n in ("flip.lnk", "flip.dat") if os.path.islink(n)]
out["link"] = os.readlink(links[0]) if len(links) == 1 else "%d links" % len(links)
# 2: a name free one moment and a file of the attacker's the next, until ZOTREL takes it
claimed = 0
for r in range(12):
    name, hide = "free-%d.dat" % r, "hide-%d.dat" % r
    fd = mine(hide)
    stop = False
    def flip():
        global stop
        while not stop:
            if rename2(hide, name, NOREPLACE) != 0:   # ZOTREL made it meanwhile: the name is root's now
                stop = True
                break
            rename2(name, hide, NOREPLACE)
    t = threading.Thread(target=flip); t.start()
    for i in range(40):
        if stop: break
        out["free"].append(ask('MMEM:STOR "%s";SYST:ERR?' % name))
    stop = True; t.join()
    if os.fstat(fd).st_nlink != 1 or open("/proc/self/fd/%d" % fd, newline="").read() != data:
        out.setdefault("replaced", []).append(name)
    claimed += os.path.exists(name) and os.stat(name).st_uid == 0
out["claimed"] = claimed
print(json.dumps(out))
'''
FLIPPER = FLIPPER.replace("#ASK#\n", ASK)
shared = os.path.join(root, "shared")
os.makedirs(shared)
os.chmod(shared, 0o1777)
digest_before = digest(os.path.join(root, "secret.dat"))
z = Zotrel(shared, args=["/T1"], keys="ms:1", env={"ZOTREL_TIMER_CATCHUP": "1000"})
result = as_nobody(FLIPPER, z.port, os.path.join(root, "secret.dat"), DATA, cwd=shared) or {}
expect("the name was flipped while stored onto", result.get("flips", 0) > 0)
exchange = result.get("exchange", [])
expect_eq("150 stores onto the flipping name", 150, len(exchange))
expect_eq("every one refused", ['-257,"File name error;flip.dat: ' + refused], sorted(set(exchange)))
expect("the attacker's file was never replaced", result.get("exchanged_kept"))
expect_eq("the link still leads where it did", os.path.join(root, "secret.dat"), result.get("link"))
expect_eq("nothing written through the link", digest_before, digest(os.path.join(root, "secret.dat")))
expect_eq("no file of the attacker's replaced while the name came and went", None, result.get("replaced"))
free = result.get("free", [])
expect("the free name was stored onto", len(free) > 0)
expect("each store onto the free name made it or was refused",
       all(a == '0,"No error"' or ("File name error" in a and "not replaced" in a) for a in free), str(free[:5]))
expect_eq("no temporary left", [], [n for n in os.listdir(shared) if n.startswith(".zotrel-") and n.endswith(".tmp")])
expect_eq("the sticky run ends in order", 0, z.stop())
print("the name flipped %d times under 150 stores; came and went under %d stores, %d taken by ZOTREL while free"
      % (result.get("flips", 0), len(free), result.get("claimed", 0)))
# ---- ZOTREL run by an ordinary user: its own data files only, a read-only one kept as f10 keeps it
own = os.path.join(root, "own")
os.makedirs(own)
for name, mode in (("mine.dat", 0o644), ("readonly.dat", 0o444)):
    put(os.path.join(own, name), DATA, owner=65534, mode=mode)
put(os.path.join(own, "roots.dat"), DATA)   # root's, in the user's directory
os.chown(own, 65534, 65534)
port = free_port()
with open(os.path.join(own, "stderr"), "wb") as err:
    proc = subprocess.Popen(AS_NOBODY + [BIN], cwd=own, stdout=subprocess.DEVNULL, stderr=err,
                            env=dict(os.environ, ZOTREL_DISPLAY="none", ZOTREL_SCPI="127.0.0.1:%d" % port))
    for i in range(500):
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=5)
            break
        except OSError:
            time.sleep(0.02)
    got = [query_raw(s, 'CH1:ENTR 5,77;:MMEM:STOR "%s";SYST:ERR?' % n) for n in ("mine.dat", "readonly.dat", "roots.dat")]
    s.close()
    proc.send_signal(signal.SIGTERM)
    expect_eq("a user's run ends in order", 0, proc.wait(20))
expect_eq("a user's run: its own data file is replaced", '0,"No error"', got[0])
expect_eq("a user's run: a read-only one is not", '-250,"Mass storage error;readonly.dat: Permission denied"', got[1])
expect_eq("a user's run: root's data file is not", '-257,"File name error;roots.dat: ' + refused, got[2])
with open(os.path.join(own, "mine.dat"), newline="") as f:
    expect("mine.dat holds the new table", "77\t" in f.read().split("\r\n")[7])
for n in ("readonly.dat", "roots.dat"):
    with open(os.path.join(own, n), newline="") as f:
        expect_eq("%s as it was" % n, DATA, f.read())
finish()
PY
