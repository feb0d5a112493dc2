#!/usr/bin/python3
# Three headless ZOTRELs at /T1 started together by LAN events, in a network namespace of
# their own (loopback carries the group): over N events (a message written from the published
# layout, sent 50 ms ahead, three copies), the skew of the first line change across the three
# (from their VCDs: the header's time 0 on the clock plus the file's time), beside each start's
# lateness (first change - the event's instant) and the timer's own wake-up lateness (the stats
# file's wake_lateness_ns p99), all from the same run; then N events more sent by a fourth
# ZOTREL's LAN:SEND "BENCH",50 MS, the time to each first change less the 50 ms, taken three
# ways: from the SCPI command's send (which includes the command's way through the leader's
# editor flow), from the event message's arrival in the group (the bench joins it; the kernel's
# SO_TIMESTAMPNS stamp of the first copy), and from the message's own timestamp (the leader's
# send instant + 50 ms). The goals: the skew's p99 within 2x a single instance's wake-up lateness
# p99 (the stats file's wake_lateness_ns), and the event (the message) to the first change the
# 50 ms asked for +- that lateness. One machine, one clock: the skew is the wake-ups' alone.
#   /usr/bin/python3 bench/timeline_skew.py [events = 100] [cpu cpu cpu [leader's cpu]]
#   e.g. taskset is applied per instance: bench/timeline_skew.py 100 3 4 5; the leader then takes
#   a CPU none of the three has (its timer thread, real-time as theirs, would otherwise share
#   one's CPU with it and hold it up).
# Needs unshare -rn (or root). The zotrel program is $ZOTREL_BIN, or build/zotrel beside this folder.
import json, os, shutil, signal, socket, struct, subprocess, sys, tempfile, time

here = os.path.dirname(os.path.abspath(__file__))
if os.environ.get("ZOTREL_BENCH_NS") != "1":   # a namespace of its own: the multicast stays in it
    os.environ["ZOTREL_BENCH_NS"] = "1"
    argv = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-rn"]
    os.execvp(argv[0], argv + [sys.executable] + sys.argv)

from benchlib import binary, figures, quantile  # noqa: E402
from scpi import read_line, send  # noqa: E402
from timeline import LXI_GROUP, LXI_PORT, lxi_decode, lxi_message, run_starts  # noqa: E402

events = int(sys.argv[1]) if len(sys.argv) > 1 else 100
cpus = [int(c) for c in sys.argv[2:5]] if len(sys.argv) >= 5 else [None, None, None]
if cpus[0] is not None:
    free = sorted(set(os.sched_getaffinity(0)) - set(cpus))
    cpus.append(int(sys.argv[5]) if len(sys.argv) >= 6 else free[0] if free else None)
else:
    cpus.append(None)
ahead_ns = 50000000
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)   # SCM_TIMESTAMPNS has the same number

for cmd in (["ip", "link", "set", "lo", "up", "multicast", "on"], ["ip", "route", "add", "224.0.0.0/4", "dev", "lo"]):
    subprocess.run(cmd, check=True)

work = tempfile.mkdtemp(prefix="zotrel-bench.")
procs, socks, dirs = [], [], []
for k in range(4):   # three followers, and the leader of the second half
    d = os.path.join(work, "i%d" % k)
    os.makedirs(d)
    e = dict(os.environ, ZOTREL_DISPLAY="none", ZOTREL_SCPI="unix:" + os.path.join(d, "s.sock"),
             ZOTREL_VCD=os.path.join(d, "run.vcd"), ZOTREL_STATS=os.path.join(d, "stats.json"),
             ZOTREL_LAN="224.0.23.159:5044,if=lo", ZOTREL_VCD_TIMESCALE="1ns")
    prefix = []
    if cpus[k] is not None:
        prefix = ["taskset", "-c", str(cpus[k])]
        e["ZOTREL_TIMER_CPU"] = str(cpus[k])
    procs.append(subprocess.Popen(prefix + [binary, "/T1"], cwd=d, env=e, stdout=subprocess.DEVNULL))
    dirs.append(d)
for d in dirs:
    for _ in range(500):
        try:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(os.path.join(d, "s.sock"))
            socks.append(s)
            break
        except OSError:
            time.sleep(0.01)


def q(s, message):
    send(s, message)
    return read_line(s, 30)


# a member of the group beside the instruments: every message's arrival, stamped by the kernel
# (CLOCK_REALTIME, the instruments' timeline here)
listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
listener.bind(("", LXI_PORT))
listener.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                    socket.inet_aton(LXI_GROUP) + socket.inet_aton("127.0.0.1"))
listener.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
listener.setblocking(False)
arrivals = {}   # the message's timestamp -> the first copy's arrival (ns, CLOCK_REALTIME)


def take_arrivals():
    while True:
        try:
            data, ancillary, _, _ = listener.recvmsg(2048, socket.CMSG_SPACE(16))
        except BlockingIOError:
            return
        decoded = lxi_decode(data)
        for level, kind, value in ancillary:
            if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS and decoded and decoded[1] == "BENCH":
                sec, nsec = struct.unpack("=qq", value[:16])
                arrivals.setdefault(decoded[3], sec * 10**9 + nsec)


sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
leader = socks.pop()
leader_dir = dirs.pop()
for s in socks:   # a run of one short cycle: the first change is all that is measured
    q(s, "CH1:DATA 0,5,5,0;:CH2:DATA 0,0;:BURS:COUN 1;:TRIG:SOUR LAN;:TRIG:LAN:EVEN \"BENCH\";*OPC?")
sent, stamps = [], []
for n in range(events):
    for s in socks:
        q(s, "INIT;RUN?")
    t0 = time.clock_gettime_ns(time.CLOCK_REALTIME)
    stamp = t0 + ahead_ns
    message = lxi_message("BENCH", n, stamp)
    for copy in range(3):
        sender.sendto(message, ("224.0.23.159", 5044))
    sent.append(t0)
    stamps.append(stamp)
    for s in socks:
        q(s, "*OPC?")
take_arrivals()
commanded = []
for n in range(events):
    for s in socks:
        q(s, "INIT;RUN?")
    commanded.append(time.clock_gettime_ns(time.CLOCK_REALTIME))
    q(leader, "LAN:SEND \"BENCH\",50 MS;*OPC?")
    for s in socks:
        q(s, "*OPC?")
    take_arrivals()
time.sleep(0.1)
take_arrivals()
for s in socks + [leader]:
    s.close()
for p in procs:
    p.send_signal(signal.SIGTERM)
    p.wait()

all_starts = [run_starts(os.path.join(d, "run.vcd")) for d in dirs]
starts = [a[-2 * events:-events] for a in all_starts]
led = [a[-events:] for a in all_starts]
stats = [json.load(open(os.path.join(d, "stats.json"))) for d in dirs]
shutil.rmtree(work, True)
# the leader's messages: the stamps the bench did not send, in the order they came
ours = set(stamps)
led_msgs = sorted((at, stamp) for stamp, at in arrivals.items() if stamp not in ours)
if len(led_msgs) != events:
    sys.exit("%d of the leader's %d messages were seen in the group" % (len(led_msgs), events))
skew, late, sent_to, arrived_to, stamp_to, wire = [], [], [], [], [], []
for n in range(events):
    firsts = [starts[k][n] for k in range(3)]
    skew.append((max(firsts) - min(firsts)) / 1000.0)
    late += [(f - stamps[n]) / 1000.0 for f in firsts]
    sent_to += [(led[k][n] - commanded[n] - ahead_ns) / 1000.0 for k in range(3)]
    at, stamp = led_msgs[n]
    arrived_to += [(led[k][n] - at - ahead_ns) / 1000.0 for k in range(3)]
    stamp_to += [(led[k][n] - stamp) / 1000.0 for k in range(3)]
    wire.append((at - (stamp - ahead_ns)) / 1000.0)
wake = [s["wake_lateness_ns"]["p99"] / 1000.0 for s in stats]
each = [[(starts[k][n] - stamps[n]) / 1000.0 for n in range(events)] for k in range(3)]
print("LAN events %d, three instances at /T1, cpus %s (the leader's %s); used %s late %s" %
      (events, cpus[:3], cpus[3], [s["lan_events_used"] for s in stats], [s["lan_events_late"] for s in stats]))
print("skew of the first change across the three:   %s" % figures(skew))
print("each start's lateness (first change - instant): %s" % figures(late))
print("timer wake-up lateness p99 per instance:       %s us" % ", ".join("%.1f" % w for w in wake))
print("start lateness p50 per instance:               %s us" % ", ".join("%.1f" % quantile(e, 0.5) for e in each))
print("LAN:SEND, the SCPI command sent -> first change, minus 50 ms (the command's trip in it): %s" % figures(sent_to))
print("LAN:SEND, the message's arrival (SO_TIMESTAMPNS) -> first change, minus 50 ms:      %s" % figures(arrived_to))
print("LAN:SEND, the message's timestamp (its send + 50 ms) -> first change:               %s" % figures(stamp_to))
print("LAN:SEND, the message's send (its timestamp - 50 ms) -> its arrival:                %s" % figures(wire))


def p99(values):
    return quantile(values, 0.99)


wake_p99 = sorted(wake)[1]   # a single instance's: the middle one of the three, each measured in this run
skew_p99 = p99(skew)
print("goal: skew p99 %.1f us <= 2 x a single instance's wake-up lateness p99 (the middle one of the three, %.1f us): %s;"
      " against each: %s" % (skew_p99, wake_p99, "met" if skew_p99 <= 2 * wake_p99 else "not met",
                             ", ".join("%.1f %s" % (w, "met" if skew_p99 <= 2 * w else "not met") for w in wake)))
off = p99([abs(v) for v in stamp_to])
print("goal: the message's send -> first change = 50 ms +- the wake-up lateness p99 %.1f us: off by %.1f us at p99 (of |off|): %s"
      % (wake_p99, off, "met" if off <= wake_p99 else "not met"))
