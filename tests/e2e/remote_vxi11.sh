# The VXI-11 instrument (ZOTREL_SCPI=vxi11:127.0.0.1) driven by PyVISA's TCPIP::127.0.0.1::INSTR
# with its default terminations, by lxi-tools and by bare RPC calls, in a network namespace of
# its own with ZOTREL's own portmapper on port 111: *IDN?, the status byte after a query, after
# an error and with an answer unread, device trigger starting a BUS run seen on the VCD, device
# clear dropping an answer, the read's timeout and the abort channel ending a waiting read, the
# termination character and the read size, the lock against a second link and a socket client,
# the 8 clients counted together, the portmapper's refusals and the bad values, and on a veth
# pair discovery's broadcast CALLIT (lxi discover) answered from the host's own address.
# labels: threads
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
# a tmpfs on /run of its own: a portmapper of the machine (rpcbind's socket) is not seen
ns=(unshare -nm); [ "$(id -u)" -eq 0 ] || ns=(unshare -rnm)
exec "${ns[@]}" sh -c 'mount -t tmpfs tmpfs /run && ip link set lo up && exec /usr/bin/python3 -' <<'PY'
import os, re, shutil, socket, struct, subprocess, threading, time
import pyvisa
from scpi import *
from vxi11 import *

# ---- refusals: one line naming ZOTREL_SCPI and the reason, exit 1
def refused(what, value, expect_text, pre=None, setpriv=None):
    d = workdir("refused-%d" % refused.n)
    refused.n += 1
    cmd = [BIN] if not setpriv else setpriv + [BIN]
    e = dict(os.environ, ZOTREL_DISPLAY="none", ZOTREL_SCPI=value)
    p = subprocess.run(cmd, cwd=d, env=e, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=20)
    lines = p.stderr.decode(errors="replace").strip().split("\n")
    expect_eq("%s: exit code 1" % what, 1, p.returncode)
    expect("%s: one line naming ZOTREL_SCPI and %s" % (what, expect_text),
           len(lines) == 1 and lines[0].startswith("zotrel: ZOTREL_SCPI") and expect_text in lines[0], str(lines))
refused.n = 0
for value, text in [("vxi11:", "needs a host"), ("vxi11:[::1]", "IPv4 only"), ("vxi11:nohost", "IPv4 address"),
                    ("vxi11:127.0.0.1:0", "1..65535"), ("vxi11:127.0.0.1:99999", "1..65535"),
                    ("vxi11:127.0.0.1,vxi11:127.0.0.2", "more than one vxi11")]:
    refused(value, value, text)
taken = socket.socket()
taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
taken.bind(("127.0.0.1", 111))
taken.listen()
refused("port 111 taken, no rpcbind", "vxi11:127.0.0.1", "port 111")
taken.close()
if shutil.which("setpriv"):
    refused("no right to bind port 111", "vxi11:127.0.0.1", "Permission denied",
            setpriv=["setpriv", "--inh-caps=-all", "--bounding-set=-net_bind_service", "--"])
busy = socket.socket()
busy.bind(("127.0.0.1", 0))
busy.listen()
refused("the core channel's port in use", "vxi11:127.0.0.1:%d" % busy.getsockname()[1], "core channel")
busy.close()

# ---- PyVISA with the default terminations
d = workdir("instr")
vcd = os.path.join(d, "run.vcd")
z = Zotrel(d, args=["/T1"], endpoints=["vxi11:127.0.0.1"], tcp=False, env={"ZOTREL_VCD": vcd})
z.wait_vxi11()
for _ in range(250):   # the portmapper may answer a moment before start-up's word on it is written
    if "loopback" in z.stderr():
        break
    time.sleep(0.02)
expect("start-up says nothing but the loopback warning", "loopback" in z.own_stderr() and z.own_stderr().count("\n") == 1,
       z.stderr())
inst = z.instr()
idn = inst.query("*IDN?")
expect("*IDN? over INSTR, the answer ends at its END with one LF",
       re.fullmatch(r"ZOTREL,ZOTREL,0,[0-9][0-9.]*\n", idn) is not None, repr(idn))
expect_eq("read_stb after a query: nothing waits", 0, inst.read_stb())
inst.write("BOGUS")
expect_eq("read_stb after an error: the error queue's bit", 4, inst.read_stb())
expect_eq("the error is the link's", '-113,"Undefined header"\n', inst.query("SYST:ERR?"))
inst.write("SYST:VERS?")
expect_eq("read_stb with an answer unread: message available", 16, inst.read_stb())
expect_eq("that answer", "1999.0\n", inst.read())
expect_eq("read_stb once it is read", 0, inst.read_stb())

# two messages in one write: each its own answer, read in turn
inst.write("MULT 3\nMULT?\nSYST:VERS?")
expect_eq("lines of one write: first answer", "3\n", inst.read())
expect_eq("lines of one write: second answer", "1999.0\n", inst.read())

# device clear: the answer not read is dropped, and the link goes on
inst.write("*IDN?")
time.sleep(0.2)
inst.clear()
expect_eq("after clear(), the next answer is the next query's", "1999.0\n", inst.query("SYST:VERS?"))

# the read's timeout: no answer comes; the link goes on after it
inst.timeout = 300
try:
    inst.read()
    fail("a read with nothing to answer times out")
except pyvisa.errors.VisaIOError as e:
    expect_eq("a read with nothing to answer: timeout", pyvisa.constants.StatusCode.error_timeout, e.error_code)
inst.timeout = 5000
expect_eq("the link after a timeout", "1999.0\n", inst.query("SYST:VERS?"))

# device trigger: a BUS run of 3 cycles of 3 ticks, on the VCD
inst.write("CH1:DATA 0,2,1,0;CH2:DATA 1,1,0")
inst.write("TRIG:SOUR BUS;INIT;BURS:COUN 3")
expect_eq("armed", "ARMED,0,0\n", inst.query("RUN?"))
time.sleep(0.1)
expect_eq("still armed", "ARMED,0,0\n", inst.query("RUN?"))
inst.assert_trigger()
deadline = time.monotonic() + 10
run = None
while time.monotonic() < deadline:
    run = inst.query("RUN?")
    if run.startswith("IDLE"):
        break
    time.sleep(0.01)
expect_eq("assert_trigger: a counted run, then idle", "IDLE,3,1\n", run)
inst.write("TRIG:SOUR IMM;*TRG")
expect_eq("device trigger is *TRG: -211 with the source IMMediate", "-211", inst.query("SYST:ERR?").split(",")[0])

# bare calls: the read size, the termination character, END
link = Link()
expect_eq("create_link for inst0", 0, link.error)
link.write(b"*IDN?\n")
err, reason, data = link.read(size=4)
expect_eq("a read of 4 bytes: 4 bytes, the size reached, no END", (0, 1, b"ZOTR"), (err, reason, data))
err, reason, data = link.read(size=65536, flags=FLAG_TERMCHAR, term=ord(","))
expect_eq("the termination character: up to it, reason CHR", (0, 2, b"EL,"), (err, reason, data))
err, reason, data = link.read()
expect("the rest with END", err == 0 and reason == 4 and data.endswith(b"\n") and data.startswith(b"ZOTREL,0,"),
       repr((err, reason, data)))
other = Link(device=b"inst1")
expect_eq("create_link for another device: not accessible", 3, other.error)
other.rpc.close()
err, _, _ = link.read(size=10, io_timeout=0)
expect_eq("a read with nothing waiting and no time: timeout (15)", 15, err)

# the abort channel ends a read that waits
result = {}
def waiting_read():
    result["read"] = link.read(io_timeout=30000)
reader = threading.Thread(target=waiting_read)
t0 = time.monotonic()
reader.start()
time.sleep(0.3)
abort = Rpc(link.abort_port)
rest = abort.results(ABORT, 1, words(link.lid))
expect_eq("device_abort: no error", 0, struct.unpack(">i", rest[:4])[0])
rest = abort.results(ABORT, 1, words(999999))
expect_eq("device_abort of no link: invalid link (4)", 4, struct.unpack(">i", rest[:4])[0])
abort.close()
reader.join(20)
expect("the waiting read ended by the abort, not its timeout", result.get("read", (None,))[0] == 23 and
       time.monotonic() - t0 < 25, str(result))
expect_eq("the link after the abort", b"1999.0\n", (link.write(b"SYST:VERS?\n"), link.read())[1][2])

# the status model over the link: the event summary and the master summary, *OPT?
inst.write("*CLS;*ESE 32;*SRE 32")
inst.write("BOGUS")
expect_eq("read_stb after an error with *ESE 32;*SRE 32: error queue, event summary, master summary", 4 | 32 | 64,
          inst.read_stb())
inst.write("*CLS")
expect_eq("read_stb after *CLS", 0, inst.read_stb())
expect("*OPT? names VXI11", "VXI11" in inst.query("*OPT?"))

# device clear ends a waiting *OPC? (a counted run of this link's still playing)
inst.write("TRIG:SOUR IMM;BURS:COUN 100000;INIT")
inst.write("*OPC?")
inst.timeout = 300
try:
    inst.read()
    fail("*OPC? waits while the counted run plays")
except pyvisa.errors.VisaIOError as e:
    expect_eq("*OPC? waits while the counted run plays", pyvisa.constants.StatusCode.error_timeout, e.error_code)
inst.timeout = 5000
inst.clear()
expect_eq("after clear() the link's waits are over: the next query answers", "1999.0\n", inst.query("SYST:VERS?"))
expect_eq("the run itself goes on", "RUNNING", inst.query("RUN?").split(",")[0])
inst.write("ABOR")

# service requests on the interrupt channel: the master summary's rise, with the link's handle
intr = InterruptServer()
rest = link.rpc.results(CORE, 25, words(0x7F000001, intr.port, INTR, 1, 0))
expect_eq("create_intr_chan back to the client", 0, struct.unpack(">i", rest[:4])[0])
rest = link.rpc.results(CORE, 25, words(0x7F000001, intr.port, INTR, 1, 0))
expect_eq("a second create_intr_chan: already there (29)", 29, struct.unpack(">i", rest[:4])[0])
rest = link.rpc.results(CORE, 20, words(link.lid, 1) + opaque(b"hndl"))
expect_eq("device_enable_srq", 0, struct.unpack(">i", rest[:4])[0])
link.write(b"*CLS;*ESE 32;*SRE 32\n")
link.write(b"BOGUS\n")
calls = intr.wait(1)
expect_eq("the master summary's rise: one device_intr_srq with the handle", [(INTR, 1, 30, opaque(b"hndl"))], calls)
link.write(b"BOGUS\n")
link.write(b"*CLS\n")
link.write(b"BOGUS\n")
calls = intr.wait(2)
expect_eq("... and one more after *CLS let it fall and an error raised it again", 2, len(calls))
# the message available bit enabled alone: each answer waiting unread is a request, and the
# status byte read then has it and the master summary
link.write(b"*CLS;*ESE 0;*SRE 16\n")
link.write(b"SYST:VERS?\n")
calls = intr.wait(3)
expect_eq("an answer waiting with *SRE 16: a service request", 3, len(calls))
rest = link.rpc.results(CORE, 13, words(link.lid, 0, 0, 1000))
expect_eq("its status byte: message available and the master summary", (0, 0x50), struct.unpack(">iI", rest[:8]))
expect_eq("the answer read after", b"1999.0\n", link.read()[2])
link.write(b"SYST:VERS?\n")
calls = intr.wait(4)
expect_eq("the next answer: one more", 4, len(calls))
link.read()
rest = link.rpc.results(CORE, 20, words(link.lid, 0) + opaque(b""))
link.write(b"*CLS;*SRE 0\n")
link.write(b"BOGUS\n")
link.write(b"SYST:VERS?\n")
link.read()   # the error ran before this answer
time.sleep(0.3)
expect_eq("service requests disabled: none more", 4, len(intr.calls))
rest = link.rpc.results(CORE, 26)
expect_eq("destroy_intr_chan", 0, struct.unpack(">i", rest[:4])[0])
link.write(b"*CLS\n")

# the lock: a second link and a socket client may query but change nothing
sock_port = free_port()
link.close()
inst.close()
expect_eq("exit code", 0, z.stop())
bursts = vcd_bursts(vcd)
expect_eq("the VCD: after the play before INIT, the triggered run of exactly three D4 turns, then the one aborted",
          3, bursts[1] if len(bursts) == 3 else bursts)

d = workdir("lock")
z = Zotrel(d, endpoints=["vxi11:127.0.0.1"])
z.wait_vxi11()
a, b = z.instr(), z.instr()
s = z.raw()
a.write("MULT 2")
a.lock_excl()
try:
    b.lock_excl()
    fail("a second link's lock while the first holds it is refused")
except pyvisa.errors.VisaIOError:
    expect("a second link's lock is refused", True)
try:
    b.write("MULT 5")
    fail("a second link's change while locked is refused")
except pyvisa.errors.VisaIOError:
    expect("a second link's change while locked is refused", True)
expect_eq("a second link's query while locked", "2\n", b.query("MULT?"))
s.sendall(b"MULT 6\n")
expect_eq("a socket client's change while locked: -200", '-200,"Execution error;locked by another client"',
          query_raw(s, "SYST:ERR?"))
expect_eq("a socket client's query while locked, nothing changed", "2", query_raw(s, "MULT?"))
a.write("MULT 4")
expect_eq("the holder changes", "4", query_raw(s, "MULT?"))
a.unlock()
b.write("MULT 5")
expect_eq("after unlock the second link changes", "5\n", b.query("MULT?"))
b.lock_excl()
b.close()   # its lock goes with the link
s.sendall(b"MULT 7\n")
expect_eq("a link gone: its lock with it", "7", query_raw(s, "MULT?"))

# 8 clients, links and sockets together: a 9th of either kind is refused
links = [a] + [z.instr() for _ in range(3)]
socks = [s] + [z.raw() for _ in range(4)]   # the 8 with this 9th
last = socks[-1]
last.settimeout(5)
try:
    got = last.recv(10)
except ConnectionResetError:
    got = b""
expect_eq("a 9th client (4 links, 4 sockets before it) is closed at once", b"", got)
socks.pop().close()
ninth = Link()
expect_eq("a 9th as a link: out of resources (9)", 9, ninth.error)
ninth.rpc.close()
links.pop().close()
deadline = time.monotonic() + 10
fresh = None
while time.monotonic() < deadline:
    fresh = Link()
    if fresh.error == 0:
        break
    fresh.rpc.close()
    time.sleep(0.05)
expect_eq("a link gone makes room for a new one", 0, fresh.error)
fresh.write(b"MULT?\n")
expect_eq("the new link is served", b"7\n", fresh.read()[2])
fresh.close()

# lxi-tools
if shutil.which("lxi"):
    p = subprocess.run(["lxi", "scpi", "-a", "127.0.0.1", "*IDN?"], capture_output=True, timeout=30)
    expect("lxi scpi *IDN?", re.fullmatch(rb"ZOTREL,ZOTREL,0,[0-9.]+\n?", p.stdout) is not None, repr(p.stdout))
    subprocess.run(["lxi", "scpi", "-a", "127.0.0.1", "MULT 9"], capture_output=True, timeout=30)
    deadline = time.monotonic() + 10   # its message and this client's take turns: it may come second
    while query_raw(socks[0], "MULT?") != "9" and time.monotonic() < deadline:
        time.sleep(0.02)
    expect_eq("lxi scpi changes", "9", query_raw(socks[0], "MULT?"))
for x in links + socks:
    x.close()
expect_eq("exit code", 0, z.stop())
c = socket.socket()
expect("at exit port 111 is free again", c.connect_ex(("127.0.0.1", 111)) != 0)

# ZOTREL_SCPI_IDLE: a link without a call for so long is ended, and its place is free
d = workdir("idle")
z = Zotrel(d, endpoints=["vxi11:127.0.0.1"], tcp=False, env={"ZOTREL_SCPI_IDLE": "1"})
z.wait_vxi11()
quiet = Link()
busy = Link()
deadline = time.monotonic() + 3
while time.monotonic() < deadline:
    busy.write(b"SYST:VERS?\n")
    busy.read()
    time.sleep(0.2)
expect_eq("a link without a call for ZOTREL_SCPI_IDLE: ended (invalid link)", 4, quiet.write(b"*IDN?\n")[0])
expect_eq("one that calls stays", b"1999.0\n", (busy.write(b"SYST:VERS?\n"), busy.read())[1][2])
quiet.rpc.close()
busy.close()
expect_eq("exit code", 0, z.stop())

# discovery's broadcast CALLIT on a subnet (a veth pair in this namespace): answered from the
# host's own address with the core channel's port; another program's gets no answer
veth = ["ip link add zv0 type veth peer name zv1", "ip addr add 10.9.0.1/24 broadcast 10.9.0.255 dev zv0",
        "ip addr add 10.9.0.2/24 broadcast 10.9.0.255 dev zv1", "ip link set zv0 up", "ip link set zv1 up"]
if all(subprocess.run(c.split(), capture_output=True).returncode == 0 for c in veth):
    d = workdir("broadcast")
    z = Zotrel(d, endpoints=["vxi11:10.9.0.1"], tcp=False)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and z.proc.poll() is None:
        try:
            socket.create_connection(("10.9.0.1", 111), timeout=1).close()
            break
        except OSError:
            time.sleep(0.02)
    expect("the warning for an address that is not loopback", "10.9.0.1 is not loopback" in z.stderr(), z.stderr())
    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    u.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    u.bind(("10.9.0.2", 0))
    u.settimeout(3)
    u.sendto(call_body(77, PORTMAP, 2, 5, words(0x12345, 1, 0, 0)), ("10.9.0.255", 111))
    u.sendto(call_body(78, PORTMAP, 2, 5, words(CORE, 1, 0, 0)), ("10.9.0.255", 111))
    try:
        data, sender = u.recvfrom(1000)
        xid, status, stat, rest = reply_words(data)
        expect_eq("a broadcast CALLIT for the core channel: answered (the other program's not)", (78, 0, 0), (xid, status, stat))
        expect_eq("... from the host's own address", "10.9.0.1", sender[0])
        expect_eq("... with the core channel's port", getport(host="10.9.0.1"), struct.unpack(">I", rest[:4])[0])
    except socket.timeout:
        fail("a broadcast CALLIT for the core channel is answered")
    if shutil.which("lxi"):
        p = subprocess.run(["lxi", "discover", "-t", "1"], capture_output=True, timeout=30)
        expect("lxi discover finds the instrument and its *IDN?",
               re.search(rb'Found "ZOTREL,ZOTREL,0,[0-9.]+" on address 10\.9\.0\.1', p.stdout) is not None, repr(p.stdout))
    expect_eq("exit code", 0, z.stop())
else:
    print("skipped: the broadcast (no veth pair)")
finish()
PY
