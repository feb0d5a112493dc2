# The Python driver's Group against three real ZOTRELs, each in a network namespace of its own
# on one bridge, driven over PyVISA sockets from a fourth namespace: run_on_event arms the
# three, sends one LAN event from this host (zotrel.lan, 50 ms ahead) and waits for all with
# *OPC?; run_at arms them for one instant; then a leader's LAN:SEND. Each instrument plays
# exactly one run for each, its first change at or after the instant and within the start the
# instrument measured; the counts in the statistics are exact.
# labels: threads
[ "$(id -u)" = 0 ] || { echo "skipped: needs root (ip netns)"; exit 0; }
export PYTHONPATH="$ZOTREL_TESTLIB:$(cd "$(dirname "$0")/../../python" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
exec /usr/bin/python3 - <<'PY'
import json, os, subprocess, sys
from scpi import *
from timeline import *

why = namespaces_possible()
if why:
    print("skipped: " + why)
    sys.exit(0)
try:
    import pyvisa_py  # noqa: F401 (the driver opens its sockets through pyvisa-py)
except ImportError:
    print("skipped: no pyvisa-py")
    sys.exit(0)
bridge = Bridge(4)
insts = [Instrument(workdir("g%d" % k), bridge.names[k],
                    {"ZOTREL_LAN": "on", "ZOTREL_SCPI": "unix:%s,10.77.0.%d:5025" % (os.path.join(workdir("g%d" % k), "scpi.sock"), k + 1)})
         for k in range(3)]
driver = r'''
import json, sys, zotrel
from zotrel.group import Group
zs = [zotrel.Zotrel("TCPIP::10.77.0.%d::5025::SOCKET" % k) for k in (1, 2, 3)]
g = Group(zs)
out = {}
out["event"] = g.run_on_event("LAN0", delay=0.05, count=1)
out["after_event"] = [tuple(z.run_state()) for z in zs]
out["instant"] = g.run_at(delay=0.3, count=1)
out["after_instant"] = [tuple(z.run_state()) for z in zs]
out["trigger_time"] = [z.trigger_time for z in zs]
out["clock"] = [tuple(z.clock_state())[0] for z in zs]
leader = Group(zs, leader=zs[0])
leader.arm_for_event("LEAD", count=1)
out["from_leader"] = leader.send("LEAD", 0.05)
out["leader_waited"] = leader.wait()
out["lan_event"] = [z.lan_event for z in zs]
try:
    zs[0].lan_send("x" * 17)
    out["long_id"] = "sent"
except ValueError:
    out["long_id"] = "refused"
print(json.dumps(out))
'''
r = in_namespace(bridge.names[3], sys.executable, "-c", driver, capture_output=True, text=True, timeout=120)
expect_eq("the driver ran", 0, r.returncode)
if r.returncode != 0:
    print(r.stderr)
    finish()
out = json.loads(r.stdout.strip().splitlines()[-1])
expect_eq("run_on_event: one run each, ended", [["IDLE", 1, 1]] * 3, out["after_event"])
expect_eq("run_at: one more run each, ended", [["IDLE", 1, 2]] * 3, out["after_instant"])
expect_eq("run_at: the one instant on each", [out["instant"]] * 3, out["trigger_time"])
expect_eq("clock_state", ["REALTIME"] * 3, out["clock"])
expect_eq("a leader's event: nothing stamped here", None, out["from_leader"])
expect("a leader's event: all waited for", out["leader_waited"] is True)
expect_eq("lan_event", ["LEAD"] * 3, out["lan_event"])
expect_eq("an id too long is refused before it is sent", "refused", out["long_id"])
for k, z in enumerate(insts):
    expect_eq("instrument %d exits cleanly" % k, 0, z.stop())
for k, z in enumerate(insts):
    s = z.stats()
    # LAN0 x3 from this host; LEAD x3 from the leader (which hears its own too)
    expect_eq("instrument %d: seen, used, ignored" % k, (6, 2, 4),
              (s["lan_events_seen"], s["lan_events_used"], s["lan_events_ignored"]))
    expect("instrument %d: late only as many as were used" % k, s["lan_events_late"] <= 2, str(s["lan_events_late"]))
    starts = run_starts(z.vcd)
    expect_eq("instrument %d: the play at start and three runs" % k, 4, len(starts))
    runs = timeline_runs(s)
    for what, at, i in (("run_on_event", out["event"], 1), ("run_at", out["instant"], 2)):
        if len(starts) > i:
            check_start("%s: instrument %d" % (what, k), starts[i], at, runs)
finish()
PY
