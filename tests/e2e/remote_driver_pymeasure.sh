# The PyMeasure driver (zotrel.instrument.ZotrelInstrument, for Debian's PyMeasure 0.9) against
# a headless ZOTREL at /T1 in a network namespace of its own: each control set through it and
# read back raw, set raw and read through it; its validators refuse before anything is sent,
# and what the instrument refuses raises ScpiError (check_set_errors) with nothing changed;
# the measurements against the raw answers; a burst of 3 on BUS, checked against the VCD.
# Checks of a command this build does not have yet (it answers -113) are skipped and say so.
# labels: threads
export PYTHONPATH="$ZOTREL_TESTLIB:$(cd "$(dirname "$0")/../../python" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
ns=(unshare -n); [ "$(id -u)" -eq 0 ] || ns=(unshare -rn)   # a user's own namespaces where not root
exec "${ns[@]}" sh -c 'ip link set lo up && exec /usr/bin/python3 -' <<'PY'
import math, os
from scpi import *
from drivers import *
import zotrel
from pymeasure.instruments import Instrument
from zotrel.instrument import ZotrelInstrument

d = workdir("pymeasure")
vcd = os.path.join(d, "run.vcd")
inst = Zotrel(d, args=["/T1"], env={"ZOTREL_VCD": vcd})
resource = "TCPIP::127.0.0.1::%d::SOCKET" % inst.port
z = ZotrelInstrument(resource)
s = inst.raw()
def q(message):
    return query_raw(s, message)
def w(message):   # taken in before the driver's next message: the clients' orders are their own
    expect_eq(message + ": no error", '1;0,"No error"', q(message + ";*OPC?;SYST:ERR?"))

expect("an Instrument of PyMeasure's", isinstance(z, Instrument))
connection = z.adapter.connection
expect_eq("the terminations", ("\n", "\n"), (connection.read_termination, connection.write_termination))
expect_eq("id is *IDN?", q("*IDN?"), z.id)
expect_eq("complete is *OPC?", 1, z.complete)

# controls: (property, value set through the driver, the raw query, its answer, the value read back)
w("*CLS")
for prop, value, query, answer, back in (
        ("multiplier", 3, "MULT?", "3", 3), ("multiplier", 1, "MULT?", "1", 1),
        ("ch1_data", [0, 2, 1, 0], "CH1:DATA?", "0,2,1,0,1", None), ("ch2_data", [1, 1, 0], "CH2:DATA?", "1,1,0,1", None),
        ("burst_count", 5, "BURS:COUN?", "5", 5), ("burst_count", math.inf, "BURS:COUN?", "INF", math.inf),
        ("trigger_source", "bus", "TRIG:SOUR?", "BUS", "bus"), ("trigger_source", "immediate", "TRIG:SOUR?", "IMM", "immediate"),
        ("trigger_slope", "negative", "TRIG:SLOP?", "NEG", "negative"), ("trigger_slope", "either", "TRIG:SLOP?", "EITH", "either"),
        ("trigger_slope", "positive", "TRIG:SLOP?", "POS", "positive"),
        ("continuous", True, "INIT:CONT?", "1", True), ("continuous", False, "INIT:CONT?", "0", False),
        ("output_enabled", False, "OUTP?", "0", False), ("output_enabled", True, "OUTP?", "1", True)):
    setattr(z, prop, value)
    got = q(query)
    expect_eq("%s = %r sends it" % (prop, value), answer, got if back is not None else ",".join(got.split(",")[:len(answer.split(","))]))
    if back is not None:
        expect_eq("%s reads %s" % (prop, query), back, getattr(z, prop))
expect_eq("ch1_data reads the 140 entries as ints", [int(v) for v in q("CH1:DATA?").split(",")], z.ch1_data)
w("MULT 7;BURS:COUN 9;TRIG:SOUR BUS;TRIG:SLOP NEG;INIT:CONT ON")
expect_eq("the controls read what was set raw", (7, 9, "bus", "negative", True),
          (z.multiplier, z.burst_count, z.trigger_source, z.trigger_slope, z.continuous))
w("MULT 1;BURS:COUN INF;TRIG:SOUR IMM;TRIG:SLOP POS;INIT:CONT OFF")

# the validators refuse before sending; the instrument's refusals raise ScpiError
state = lambda: (q("CH1:DATA?"), q("MULT?"), q("BURS:COUN?"), q("TRIG:SOUR?"), q("TRIG:SLOP?"), q("OUTP?"))
before = state()
for prop, value in (("multiplier", 0), ("multiplier", 10000), ("multiplier", 2.5), ("burst_count", 0),
                    ("burst_count", 2147483648), ("trigger_source", "external"), ("trigger_slope", "up"),
                    ("output_enabled", 2), ("ch1_data", []), ("ch1_data", [1] * 141), ("ch1_data", [1, 2.5]),
                    ("trigger_delay", -1), ("trigger_delay", 1001)):
    try:
        setattr(z, prop, value)
        fail("%s = %r: the validator should refuse it" % (prop, value))
    except (ValueError, TypeError):
        expect("%s = %r refused" % (prop, value), True)
expect_eq("the validators sent nothing", (before, '0,"No error"'), (state(), q("SYST:ERR?")))
for what, call, code in (
        ("a bad value in a channel's data", lambda: setattr(z, "ch1_data", [1, 2, 10000]), -222),
        ("a source not wired", lambda: setattr(z, "trigger_source", "gpio"), -221),
        ("a trigger with the source immediate", z.trigger, -211),
        ("entry 140", lambda: z.set_entry(1, 140, 1), -222),
        ("a file not there", lambda: z.load("missing.dat"), -256),
        ("no such key", lambda: z.key("NoSuchKey"), -222)):
    raises(what, call, code)
    expect_eq(what + ": nothing changed, the queue emptied", (before, '0,"No error"'), (state(), q("SYST:ERR?")))
z.write("BOGUS;MULT 0")   # the base class's write: nothing asked after it (each client has its own queue)
expect_eq("errors takes the queue", [(-113, "Undefined header"), (-222, "Data out of range")], [tuple(e) for e in z.errors])
expect_eq("check_errors() with none queued", [], z.check_errors())
z.write("BOGUS")
raises("check_errors() with one queued", z.check_errors, -113)

# methods and measurements against the raw answers
z.set_entry(1, 5, 7)
expect_eq("set_entry", "7", q("CH1:ENTR? 5"))
expect_eq("entry", 7, z.entry(1, 5))
raw = q("SUMM?").split(",")
summary = z.summary
expect_eq("summary", (int(raw[0]), int(raw[1]), int(raw[3]), int(raw[4])),
          (summary.total, summary.cycle_ticks, summary.ch1, summary.ch2))
expect("summary's cycle time in seconds", abs(summary.cycle_time - float(raw[2]) / 1000) < 1e-12, "%r %r" % (summary, raw))
ticks = int(q("TIM?").split(",")[1])
timer = z.timer
expect("timer: its ticks after those read raw before", timer.ticks >= ticks and 0.00099 < timer.period < 0.00101, str(timer))
if needs(s, "TIM:PER?", "period and phase times"):
    expect_eq("period is TIM:PER?", float(q("TIM:PER?")), z.period)
    z.multiplier = 2
    z.set_phase_time(1, 1, 6 * z.period)
    expect_eq("set_phase_time: 6 periods at multiplier 2", "3", q("CH1:ENTR? 1"))
    expect("phase_time", abs(z.phase_time(1, 1) - 6 * z.period) < 6e-6 * z.period, str(z.phase_time(1, 1)))
    z.multiplier = 1
    z.set_entry(1, 1, 2)
if needs(s, "BURS:STAT?", "burst_enabled"):
    z.burst_enabled = False
    expect_eq("burst_enabled = False", "0", q("BURS:STAT?"))
    w("BURS:STAT ON")
    expect_eq("burst_enabled reads it", True, z.burst_enabled)
if needs(s, "TRIG:DEL?", "trigger_delay"):
    z.trigger_delay = 0.04   # (a time kept in ticks comes back within a tick)
    expect("trigger_delay = 40 ms", abs(float(q("TRIG:DEL?")) - 0.04) < 0.0011, q("TRIG:DEL?"))
    expect_eq("trigger_delay reads it", float(q("TRIG:DEL?")), z.trigger_delay)
    z.trigger_delay = 0
if needs(s, "TRIG:TIM?", "trigger_timer"):
    z.burst_count = 3   # a period at least a run long: a counted run
    z.trigger_timer = 0.75
    expect("trigger_timer = 0.75 s", abs(float(q("TRIG:TIM?")) - 0.75) < 0.0011, q("TRIG:TIM?"))
    expect_eq("trigger_timer reads it", float(q("TRIG:TIM?")), z.trigger_timer)
    z.burst_count = float("inf")
if needs(s, "*STB?", "status"):
    w("*CLS")
    expect_eq("status: nothing queued on the driver's client", 0, z.status & 4)

# a burst of 3 on BUS
z.abort()
expect_eq("abort", "IDLE", q("RUN?").split(",")[0])
expect_eq("lines at the idle levels", zotrel.Lines(0, True, True), z.lines)
z.burst_count = 3
z.trigger_source = "bus"
z.init()
runs = z.run_state.runs
expect_eq("init arms", "ARMED,0,%d" % runs, q("RUN?"))
z.trigger()
waits = needs(s, "*OPC", "wait() for the end of a counted run")
z.wait()
if waits:
    expect_eq("wait() returns after the burst", zotrel.RunState("IDLE", 3, runs + 1), z.run_state)
else:
    settle(s, "IDLE")
expect_eq("run_state after the burst", zotrel.RunState("IDLE", 3, runs + 1), z.run_state)
z.store("PM.DAT")
expect("store", open(os.path.join(d, "PM.DAT"), "rb").read().startswith(b"ZOTREL DATA FILE"))
z.ch1_data = [0, 9, 9, 0]
z.load("PM.DAT")
expect_eq("load", "0,2,1,0", ",".join(q("CH1:DATA?").split(",")[:4]))
z.shutdown()
expect_eq("shutdown ends the run", "IDLE", q("RUN?").split(",")[0])
z.adapter.connection.close()
s.close()
expect_eq("exit code", 0, inst.stop())
played = sequencer_runs(vcd)
expect_eq("the VCD: the burst began exactly 3 cycles", 3, played[-1] if len(played) >= 2 else played)
report_skips()
finish()
PY
