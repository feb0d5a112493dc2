# Three ZOTRELs, each in a network namespace of its own on one bridge, headless with VCDs, and
# a fourth that leads: one LAN event sent 50 ms ahead (by the fourth's LAN:SEND, then by a
# sender written here from the published layout, three copies of it) starts exactly one run on
# each, at the event's timestamp: every first change is at or after it and no later than the
# instrument's own measure of that start, so the three agree within what their own wake-ups
# took. The same with TRIGger:TIME and with LAN:RUN (the leader's run start
# announced ahead). A duplicate starts nothing more, another domain nothing at all, an event
# already past starts at once and is counted late; the counts in the statistics are exact.
# A listener written from the layout reads what LAN:SEND and LAN:RUN put on the wire. A fifth
# ZOTREL with ZOTREL_ALLOW naming the leader alone takes the leader's event and refuses the
# test's sender, counted.
# labels: threads
[ "$(id -u)" = 0 ] || { echo "skipped: needs root (ip netns)"; exit 0; }
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
exec /usr/bin/python3 - <<'PY'
import os, subprocess, sys, time
from scpi import *
from timeline import *

why = namespaces_possible()
if why:
    print("skipped: " + why)
    sys.exit(0)
bridge = Bridge(6)   # three followers, the leader, the test's own sender and listener, the guarded one
followers = [Instrument(workdir("f%d" % k), bridge.names[k], {"ZOTREL_LAN": "on"}) for k in range(3)]
leader = Instrument(workdir("leader"), bridge.names[3], {"ZOTREL_LAN": "224.0.23.159:5044,domain=0,if=eth0"})
tester = bridge.names[4]
guarded = Instrument(workdir("guarded"), bridge.names[5], {"ZOTREL_LAN": "on", "ZOTREL_ALLOW": "10.77.0.4"})
guarded.w("ABOR;:BURS:COUN 1;:TRIG:SOUR LAN;:INIT")
expect_eq("the guarded one armed", "ARMED", guarded.q("RUN?").split(",")[0])
helper = os.path.join(os.environ["ZOTREL_TESTLIB"], "timeline.py")
heard_path = os.path.join(workdir("heard"), "heard.txt")
heard_file = open(heard_path, "w")
listener = subprocess.Popen(["ip", "netns", "exec", tester, sys.executable, helper, "listen", "120"], stdout=heard_file)
deadline = time.monotonic() + 10
while "ready" not in open(heard_path).read() and time.monotonic() < deadline:
    time.sleep(0.02)

def now_ns():
    return parse_ns(leader.q("SYST:TIME?"))

def all_ask(message):
    return [f.q(message) for f in followers]

def send_from_tester(event_id, sequence, ns, domain=0, copies=1):
    """ns: an instant, or "+N"/"-N" ns from the sender's own now (a program starting takes its
    time); the stamp sent"""
    r = in_namespace(tester, sys.executable, helper, "send", event_id, str(sequence), str(ns), str(domain), str(copies),
                     check=True, capture_output=True, text=True)
    return int(r.stdout.split()[0])

def wait_runs(count, what):
    for k, f in enumerate(followers):
        got = until_run(f.sock, "%s on follower %d" % (what, k), lambda r: r.startswith("IDLE") and int(r.split(",")[2]) >= count)
        expect_eq("%s: follower %d played exactly one more run" % (what, k), count, int(got.split(",")[2]))

def all_armed(what):
    """Each follower's commands taken in and its run armed, before anything is sent."""
    expect_eq("%s: armed" % what, ["ARMED"] * 3, [r.split(",")[0] for r in all_ask("RUN?")])

def armed_still(what):
    time.sleep(0.3)   # the messages have long arrived: the runs would have begun
    for k, f in enumerate(followers):
        expect_eq("%s: follower %d still armed" % (what, k), "ARMED,0", ",".join(f.q("RUN?").split(",")[:2]))

for f in followers:
    f.w("ABOR;:BURS:COUN 1;:TRIG:SOUR LAN;:TRIG:LAN:EVEN \"LAN0\"")   # the play at start ends uncounted
expect_eq("the source and the event", ['LAN;"LAN0"'] * 3, all_ask("TRIG:SOUR?;TRIG:LAN:EVEN?"))
expect_eq("no error", ['0,"No error"'] * 3, all_ask("SYST:ERR?"))
planned = []   # (what, the instant the runs were to start at), in the order played

# 1. the leader's LAN:SEND, 50 ms ahead
for f in followers:
    f.w("INIT")
expect_eq("armed", ["ARMED"] * 3, [r.split(",")[0] for r in all_ask("RUN?")])
before = now_ns()
leader.w("LAN:SEND \"LAN0\",50 MS")
expect_eq("LAN:SEND", '0,"No error"', leader.q("SYST:ERR?"))
wait_runs(1, "LAN:SEND")
planned.append(("LAN:SEND", None, before))
until_run(guarded.sock, "the guarded one takes the leader's event", lambda r: r.startswith("IDLE") and r.endswith(",1"))
guarded.w("TRIG:LAN:EVEN \"LAN1\";:INIT")
expect_eq("the guarded one armed again", "ARMED", guarded.q("RUN?").split(",")[0])

# 2. the test's own sender, three copies of one message (the same domain and sequence)
for f in followers:
    f.w("TRIG:LAN:EVEN \"LAN1\";:INIT")
all_armed("the written message")
stamp = send_from_tester("LAN1", 7, "+50000000", copies=3)
wait_runs(2, "the written message")
planned.append(("the written message", stamp, None))

# 3. a duplicate after the run: the same message again starts nothing; another domain nothing
for f in followers:
    f.w("INIT")
all_armed("a duplicate")
send_from_tester("LAN1", 7, stamp, copies=1)
armed_still("a duplicate")
send_from_tester("LAN1", 8, "+50000000", domain=1)
armed_still("another domain")

# 4. an event already past: at once, counted late
late_sent = now_ns()
send_from_tester("LAN1", 9, "-200000000")
wait_runs(3, "an event past")
late_seen = now_ns()

# 5. TRIGger:TIME: one instant for the three, every nanosecond digit of it
at = now_ns() + 600000000 + 123457   # far enough ahead for three INITs on a loaded machine
for f in followers:
    f.w("TRIG:SOUR TIME;:TRIG:TIME %s;:INIT" % ns_text(at))
expect_eq("TRIG:TIME? to the ns", [ns_text(at)] * 3, all_ask("TRIG:TIME?"))
wait_runs(4, "TRIGger:TIME")
planned.append(("TRIGger:TIME", at, None))

# 6. LAN:RUN: the leader's delayed run announced ahead; the followers start with it
for f in followers:
    f.w("TRIG:SOUR LAN;:TRIG:LAN:EVEN \"RUN2\";:INIT")
all_armed("LAN:RUN")
leader.w("LAN:RUN \"RUN2\";:BURS:COUN 1;:TRIG:SOUR BUS;:TRIG:DEL 60 MS;:INIT;*TRG")
expect_eq("LAN:RUN?", '"RUN2"', leader.q("LAN:RUN?"))
wait_runs(5, "LAN:RUN")
until_run(leader.sock, "the leader's run", "IDLE")
planned.append(("LAN:RUN", None, None))
expect("*OPT? names LAN", "LAN" in leader.q("*OPT?").split(","), leader.q("*OPT?"))
leader.w("*RST")
expect_eq("*RST: the LAN settings and the instant as at a start", '"";"LAN0";IMM;0.000000000',
          leader.q("LAN:RUN?;TRIG:LAN:EVEN?;TRIG:SOUR?;TRIG:TIME?"))

time.sleep(0.2)
end_ns = now_ns()
listener.terminate()
listener.wait()
heard_file.close()
heard = [line.split() for line in open(heard_path) if line.strip() and line.strip() != "ready"]

for k, f in enumerate(followers):
    expect_eq("follower %d exits cleanly" % k, 0, f.stop())
expect_eq("the leader exits cleanly", 0, leader.stop())
expect_eq("the guarded one: the test's sender refused, still armed", "ARMED,0,1", guarded.q("RUN?"))
expect_eq("the guarded one exits cleanly", 0, guarded.stop())
g = guarded.stats()
expect_eq("the guarded one: seen, used, late, ignored; refused", (6, 1, 0, 5, 6),
          (g["lan_events_seen"], g["lan_events_used"], g["lan_events_late"], g["lan_events_ignored"], g["refused_peers"]))

# what the wire carried, read with the test's own decoder
sent0 = [h for h in heard if h[1] == "LAN0"]
run2 = [h for h in heard if h[1] == "RUN2"]
expect_eq("LAN:SEND: three copies of one message on the wire", 3, len(sent0))
expect_eq("LAN:RUN: three copies of one message on the wire", 3, len(run2))
expect("LAN:SEND's copies share domain 0 and one sequence", len(set((h[0], h[2], h[3]) for h in sent0)) == 1 and sent0[0][0] == "0")
expect_eq("a copy after the first says it is one", ["0", "2", "2"], [h[4] for h in sent0])
lan0_stamp = int(sent0[0][3])
expect("LAN:SEND stamped 50 ms ahead", before + 50000000 <= lan0_stamp <= end_ns + 50000000, str(lan0_stamp - before))
run2_stamp = int(run2[0][3])
leader_starts = run_starts(leader.vcd)
expect_eq("the leader: its play at start, its run, the play *RST began", 3, len(leader_starts))
planned = [(w, lan0_stamp if w == "LAN:SEND" else run2_stamp if w == "LAN:RUN" else t, None) for w, t, _ in planned]

# the counts: LAN0 x3, LAN1 x3, its duplicate, another domain, the late one, RUN2 x3
for k, f in enumerate(followers):
    s = f.stats()
    expect_eq("follower %d: seen, used, ignored" % k, (12, 4, 8),
              (s["lan_events_seen"], s["lan_events_used"], s["lan_events_ignored"]))
    # the event past is late; one sent 50 ms ahead is too only when this machine took longer
    # than that to hand it over (it then starts at once, as the late one does)
    expect("follower %d: the event past counted late" % k, 1 <= s["lan_events_late"] <= 4, str(s["lan_events_late"]))
    expect_eq("follower %d: its last timeline run at the leader's announced start" % k, ns_text(run2_stamp), s["timeline_start"])

# each run's first change on the timeline: at or after the instant, and no later than the
# instrument's own measure of that start (from the instant to its first line write); the three
# agree within the longest of those
starts = [run_starts(f.vcd) for f in followers]
runs = [timeline_runs(f.stats()) for f in followers]
for k in range(3):
    expect_eq("follower %d: the play at start and exactly five runs" % k, 6, len(starts[k]))
synced = {"LAN:SEND": 1, "the written message": 2, "TRIGger:TIME": 4, "LAN:RUN": 5}
for what, instant, _ in planned:
    i = synced[what]
    took = [check_start("%s, follower %d" % (what, k), starts[k][i], instant, runs[k]) for k in range(3) if len(starts[k]) > i]
    firsts = [starts[k][i] for k in range(3) if len(starts[k]) > i]
    expect("%s: the three first changes agree within their own starts (spread %d ns, longest %d ns)" %
           (what, max(firsts) - min(firsts), max(took)), max(firsts) - min(firsts) <= max(took) + 1000000)
lead_off = leader_starts[1] - run2_stamp
expect("LAN:RUN: the leader's own run began at the instant it announced (%d ns)" % lead_off,
       -1000 <= lead_off <= leader.stats()["trigger_to_change_last_ns"] + 1000000)
late_start = [starts[k][3] for k in range(3) if len(starts[k]) > 3]
expect("the late event's run came once it was sent, before its end was seen",
       all(late_sent <= s <= late_seen for s in late_start), str([s - late_sent for s in late_start]))
finish()
PY
