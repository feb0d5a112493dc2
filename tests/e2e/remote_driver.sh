# The plain Python driver (python/zotrel, zotrel.Zotrel over PyVISA and pyvisa-py) against a
# headless ZOTREL at /T1 in a network namespace of its own: what each method sends, read back
# through a raw socket, and what it returns, held against the raw answer; every refusal raises
# ScpiError with the instrument's code (a query of an unknown header too, not a timeout) and
# changes nothing; a burst of 3 on BUS through the driver, checked against the VCD; the same
# over VXI-11. Checks of a command this build does not have yet (it answers -113, or the
# endpoint is refused) are skipped and say so.
# labels: threads
export PYTHONPATH="$ZOTREL_TESTLIB:$(cd "$(dirname "$0")/../../python" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
ns=(unshare -n); [ "$(id -u)" -eq 0 ] || ns=(unshare -rn)   # a user's own namespaces where not root
exec "${ns[@]}" sh -c 'ip link set lo up && exec /usr/bin/python3 -' <<'PY'
import math, os, time
from scpi import *
from drivers import *
import zotrel

# the pure forms: an answer split at ; outside quotes, an error's text with a doubled quote
from zotrel import answers
expect_eq("split_answers", ["1", '-222,"Data out of range;IMMediate, BUS"', "x"],
          answers.split_answers('1;-222,"Data out of range;IMMediate, BUS";x'))
expect_eq("parse_error with a doubled quote", (-257, 'bad name "a;b"'), tuple(answers.parse_error('-257,"bad name ""a;b"""')))
expect_eq("quote doubles a quote", '"A""B.DAT"', answers.quote('A"B.DAT'))
expect_eq("seconds", ["0.0025", "1e-06", "3.0"], [answers.seconds(t) for t in (0.0025, 1e-6, 3)])
for what, call in (("an endless time", lambda: answers.seconds(math.inf)), ("not an error", lambda: answers.parse_error("1")),
                   ("a count of 1.5", lambda: answers.count_parameter(1.5))):
    try:
        call()
        fail(what + ": ValueError expected")
    except ValueError:
        expect(what + " refused", True)

d = workdir("driver")
vcd = os.path.join(d, "run.vcd")
inst = Zotrel(d, args=["/T1"], env={"ZOTREL_VCD": vcd})
resource = "TCPIP::127.0.0.1::%d::SOCKET" % inst.port
z = zotrel.Zotrel(resource)
s = inst.raw()
def q(message):
    return query_raw(s, message)
def w(message):   # taken in before the driver's next message: the clients' orders are their own
    expect_eq(message + ": no error", '1;0,"No error"', q(message + ";*OPC?;SYST:ERR?"))

expect_eq("the terminations", ("\n", "\n"), (z.resource.read_termination, z.resource.write_termination))
expect_eq("idn() is *IDN?'s answer", q("*IDN?"), z.idn())
expect_eq("identity()", ("ZOTREL", "ZOTREL", "0"), tuple(z.identity())[:3])
expect_eq("version()", "1999.0", z.version())

# ---- the table: set through the driver, read back raw; set raw, read through the driver
z.set_data(1, [0, 2, 1, 0])
expect_eq("set_data sends CH1:DATA", "0,2,1,0,1", ",".join(q("CH1:DATA?").split(",")[:5]))
z.set_data(2, [1.0, 1, 0])   # whole floats are whole numbers
expect_eq("set_data with a whole float", "1,1,0", ",".join(q("CH2:DATA?").split(",")[:3]))
expect_eq("data() gives DATA?'s 140 values as ints", [int(v) for v in q("CH1:DATA?").split(",")], z.data(1))
expect_eq("data() has 140 entries", 140, len(z.data(2)))
z.set_entry(1, 5, 7)
expect_eq("set_entry sends CH1:ENTR", "7", q("CH1:ENTR? 5"))
w("CH2:ENTR 6,-3")
expect_eq("entry() reads CH2:ENTR?", -3, z.entry(2, 6))
z.multiplier = 3
expect_eq("multiplier set", "3", q("MULT?"))
w("MULT 4")
expect_eq("multiplier read", 4, z.multiplier)
z.multiplier = 1
for what, call in (("a fraction in DATA", lambda: z.set_data(1, [0, 2.5])), ("no values", lambda: z.set_data(1, [])),
                   ("channel 3", lambda: z.data(3)), ("a bool entry", lambda: z.set_entry(1, 1, True)),
                   ("a fractional multiplier", lambda: setattr(z, "multiplier", 1.5))):
    try:
        call()
        fail(what + ": ValueError or TypeError expected")
    except (ValueError, TypeError):
        expect(what + " refused before sending", True)
expect_eq("the refusals sent nothing", ("0,2,1,0,1", "1", '0,"No error"'),
          (",".join(q("CH1:DATA?").split(",")[:5]), q("MULT?"), q("SYST:ERR?")))

# *RST through the driver: the start table (then the table of these tests again)
z.set_entry(1, 1, 44)
z.reset()
expect("reset() sends *RST: the table starts again", q("CH1:ENTR? 1") != "44", q("CH1:ENTR? 1"))
z.set_data(1, [0, 2, 1, 0])
z.set_data(2, [1, 1, 0])

# ---- the instrument's refusals: ScpiError with its code, nothing changed, the queue emptied
table = (q("CH1:DATA?"), q("CH2:DATA?"), q("MULT?"), q("BURS:COUN?"), q("TRIG:SOUR?"))
for what, call, code in (
        ("multiplier 0", lambda: setattr(z, "multiplier", 0), -222),
        ("entry 140", lambda: z.set_entry(1, 140, 1), -222),
        ("a bad value in DATA", lambda: z.set_data(1, [1, 2, 10000]), -222),
        ("entry 0 too long", lambda: z.set_entry(2, 0, 9999), -222),
        ("burst count 0", lambda: setattr(z, "burst_count", 0), -222),
        ("a source not wired", lambda: setattr(z, "trigger_source", "GPIO"), -221),
        ("a trigger with the source IMM", lambda: z.trigger(), -211),
        ("a file not there", lambda: z.load("missing.dat"), -256),
        ("a name with a path", lambda: z.store("../x.dat"), -257),
        ("no such key", lambda: z.key("NoSuchKey"), -222),
        ("a query of an unknown header", lambda: z.query("BOGUS?"), -113),
        ("a command of an unknown header", lambda: z.write("BOGUS 1"), -113)):
    e = raises(what, call, code)
    if e is not None:
        expect(what + ": the message names the code and the command",
               str(code) in str(e) and e.command is not None and e.command.split()[0] in str(e), str(e))
    expect_eq(what + ": nothing changed", table,
              (q("CH1:DATA?"), q("CH2:DATA?"), q("MULT?"), q("BURS:COUN?"), q("TRIG:SOUR?")))
    expect_eq(what + ": the queue emptied", '0,"No error"', q("SYST:ERR?"))
e = raises("two errors in one message", lambda: z.write("MULT 0;BOGUS"), -222)
expect_eq("ScpiError holds every error taken", [-222, -113], [x.code for x in e.errors] if e else None)

# ---- without checks: nothing asked after a command; errors() and check_errors() take the queue
zc = zotrel.Zotrel(resource, check=False)
zc.multiplier = 0
zc.write("BOGUS")
expect_eq("errors() takes the queue in order", [(-222, "Data out of range"), (-113, "Undefined header")],
          [tuple(x) for x in zc.errors()])
expect_eq("errors() of an empty queue", [], zc.errors())
zc.set_entry(1, 140, 1)
raises("check_errors()", zc.check_errors, -222)
expect_eq("check_errors() took it", [], zc.errors())
zc.close()

# ---- run settings: set through the driver and read raw, set raw and read through the driver
for attr, value, answer, back in (
        ("burst_count", 7, "7", 7), ("burst_count", math.inf, "INF", math.inf), ("burst_count", None, "INF", math.inf),
        ("trigger_source", "BUS", "BUS", "BUS"), ("trigger_source", "immediate", "IMM", "IMM"),
        ("trigger_slope", "negative", "NEG", "NEG"), ("trigger_slope", "EITH", "EITH", "EITH"),
        ("trigger_slope", "POS", "POS", "POS"), ("continuous", True, "1", True), ("continuous", False, "0", False),
        ("output", False, "0", False), ("output", True, "1", True)):
    setattr(z, attr, value)
    header = {"burst_count": "BURS:COUN", "trigger_source": "TRIG:SOUR", "trigger_slope": "TRIG:SLOP",
              "continuous": "INIT:CONT", "output": "OUTP"}[attr]
    expect_eq("%s = %r sends %s %s" % (attr, value, header, answer), answer, q(header + "?"))
    expect_eq("%s reads %s?" % (attr, header), back, getattr(z, attr))
w("BURS:COUN 12")
expect_eq("burst_count reads a count set raw", 12, z.burst_count)
w("BURS:COUN INF")
try:
    z.trigger_source = "EXT"
    fail("an unknown source: ValueError expected")
except ValueError:
    expect_eq("an unknown source is not sent", "POS;IMM", q("TRIG:SLOP?;TRIG:SOUR?"))

# the aliases and the times: while this build lacks them, their checks are skipped
if needs(s, "BURS:STAT?", "burst_enabled"):
    z.burst_enabled = False
    expect_eq("burst_enabled = False sends BURS:STAT OFF", "0", q("BURS:STAT?"))
    w("BURS:STAT ON")
    expect_eq("burst_enabled reads BURS:STAT?", True, z.burst_enabled)
# (a time the instrument keeps in ticks may come back within a tick of what was set)
if needs(s, "TRIG:DEL?", "trigger_delay"):
    z.trigger_delay = 0.025
    expect("trigger_delay = 25 ms sends TRIG:DEL 0.025", abs(float(q("TRIG:DEL?")) - 0.025) < 0.0011, q("TRIG:DEL?"))
    w("TRIG:DEL 30MS")
    expect_eq("trigger_delay reads TRIG:DEL?", float(q("TRIG:DEL?")), z.trigger_delay)
    expect("trigger_delay in seconds", abs(z.trigger_delay - 0.03) < 0.0011, str(z.trigger_delay))
    raises("trigger_delay out of range", lambda: setattr(z, "trigger_delay", 1001), -222)
    z.trigger_delay = 0
if needs(s, "TRIG:TIM?", "trigger_timer"):
    z.burst_count = 3   # a period at least a run long: a counted run
    z.trigger_timer = 0.5
    expect("trigger_timer = 0.5 sends TRIG:TIM 0.5", abs(float(q("TRIG:TIM?")) - 0.5) < 0.0011, q("TRIG:TIM?"))
    w("TRIG:TIM 250MS")
    expect_eq("trigger_timer reads TRIG:TIM?", float(q("TRIG:TIM?")), z.trigger_timer)
    expect("trigger_timer in seconds", abs(z.trigger_timer - 0.25) < 0.0011, str(z.trigger_timer))
    z.burst_count = math.inf
if needs(s, "TIM:PER?", "period and phase times"):
    period = z.period
    expect_eq("period is TIM:PER?", float(q("TIM:PER?")), period)
    expect("period is the /T1 tick, in seconds", 0.00099 < period < 0.00101, str(period))
    expect("period agrees with TIM?'s period in ms", abs(z.timer().period - period) < 2e-9, "%r %r" % (z.timer(), period))
    z.multiplier = 2
    z.set_phase_time(1, 1, 6 * period)
    expect_eq("set_phase_time: 6 periods at multiplier 2 is length 3", "3", q("CH1:ENTR? 1"))
    expect_eq("phase_time reads CH1:TIME?", float(q("CH1:TIME? 1")), z.phase_time(1, 1))
    expect("phase_time in seconds: 3 x 2 periods", abs(z.phase_time(1, 1) - 6 * period) < 1e-6 * 6 * period,
           "%r against %r" % (z.phase_time(1, 1), 6 * period))
    raises("a phase time too long", lambda: z.set_phase_time(1, 1, 10.0 * 2 * 9999 * period), -222)
    z.set_entry(1, 1, 2)
    z.multiplier = 1

# ---- what the instrument shows
summary = z.summary()
raw = q("SUMM?").split(",")
expect_eq("summary() fields", [int(raw[0]), int(raw[1]), int(raw[3]), int(raw[4])],
          [summary.total, summary.cycle_ticks, summary.ch1, summary.ch2])
expect("summary() cycle time in seconds", abs(summary.cycle_time - float(raw[2]) / 1000) < 1e-12, "%r %r" % (summary, raw))
before = int(q("TIM?").split(",")[1])
timer = z.timer()
after = q("TIM?").split(",")
expect("timer() ticks between two raw TIM?", before <= timer.ticks <= int(after[1]), "%d %r %s" % (before, timer, after))
expect("timer() period in seconds", abs(timer.period - float(after[0]) / 1000) < 1e-12, "%r %s" % (timer, after))
expect("timer() p99 lateness in seconds", abs(timer.p99_lateness - float(after[4]) / 1e6) < 1e-12 and
       isinstance(timer.late, int) and isinstance(timer.lost, int), "%r %s" % (timer, after))

# ---- a burst of 3 on BUS: armed, triggered, waited for, idle after exactly 3 cycles
z.abort()
expect_eq("abort() sends ABOR", "IDLE", q("RUN?").split(",")[0])
expect_eq("lines() at the idle levels", zotrel.Lines(0, True, True), z.lines())
raw_lines = q("LIN?")
expect_eq("lines() is LIN?", raw_lines, "%d,%d,%d" % z.lines())
z.burst_count = 3
z.trigger_source = "BUS"
z.init()
runs = int(q("RUN?").split(",")[2])   # the endless play ended by a count set above is one
expect_eq("init() arms", "ARMED,0,%d" % runs, q("RUN?"))
expect_eq("run_state() is RUN?", zotrel.RunState("ARMED", 0, runs), z.run_state())
z.trigger()
waits = needs(s, "*OPC", "wait() for the end of a counted run")
expect("wait() answers", z.wait(timeout=30) is True)
if waits:
    expect_eq("wait() returns after the burst", zotrel.RunState("IDLE", 3, runs + 1), z.run_state())
else:
    settle(s, "IDLE")
expect_eq("run_state() after the burst", zotrel.RunState("IDLE", 3, runs + 1), z.run_state())
expect_eq("idle after the burst", zotrel.Lines(0, True, True), z.lines())
z.restart()
expect_eq("restart() of an idle instrument starts nothing", "IDLE,3,%d" % (runs + 1), q("RUN?"))

# ---- files: store, change, load back; a name with a quote in it
z.store("DRIVER.DAT")
q('MMEM:STOR "RAW.DAT";*OPC?')
expect_eq("store() writes what MMEM:STOR writes", open(os.path.join(d, "RAW.DAT"), "rb").read(),
          open(os.path.join(d, "DRIVER.DAT"), "rb").read())
kept = z.data(1)
z.set_data(1, [9, 9, 9])
z.load("DRIVER.DAT")
expect_eq("load() reads the table back", kept, z.data(1))
z.store('A"B.DAT')
expect("a quote in a name is sent doubled", os.path.exists(os.path.join(d, 'A"B.DAT')), str(os.listdir(d)))
try:
    z.store("A\nB.DAT")
    fail("a line end in a name: ValueError expected")
except ValueError:
    expect_eq("a line end in a name is not sent", '0,"No error"', q("SYST:ERR?"))

# ---- the status model, where this build has it
if needs(s, "*STB?", "status byte, event status, self-test, options, error count"):
    zc = zotrel.Zotrel(resource, check=False)
    zc.clear()
    expect_eq("status_byte() of a client with nothing queued", 0, zc.status_byte() & 4)
    zc.write("BOGUS")
    expect_eq("status_byte(): bit 2 with an error queued", 4, zc.status_byte() & 4)
    expect_eq("event_status(): the command error bit", 32, zc.event_status() & 32)
    expect_eq("event_status() clears it", 0, zc.event_status() & 32)
    zc.write("BOGUS;BOGUS")
    expect_eq("error_count()", 3, zc.error_count())
    zc.clear()
    expect_eq("clear() empties the queue", 0, zc.error_count())
    expect_eq("self_test(): timer and recording work", 0, zc.self_test())
    expect("options() name the recording", "VCD" in zc.options(), str(zc.options()))
    zc.close()
if needs(s, "SYST:LOC", "the front panel lock"):
    # the cursor rests on ch1's entry 0, where PageUp adds 1; KEY presses the panel's keys
    z.set_entry(1, 0, 7)
    z.lock_panel()
    try:
        z.key("PageUp")
    except zotrel.ScpiError:
        pass
    expect_eq("lock_panel(): a key changes nothing", "7", q("CH1:ENTR? 0"))
    z.unlock_panel()
    z.key("PageUp")
    expect_eq("unlock_panel(): the key works again", "8", q("CH1:ENTR? 0"))

with zotrel.Zotrel(resource) as zz:
    expect_eq("a driver as a context manager", q("MULT?"), str(zz.multiplier))
z.close()
s.close()
expect_eq("exit code", 0, inst.stop())

# the VCD: the untouched play from start-up, then the counted run of exactly 3 cycles
played = sequencer_runs(vcd)
expect("the VCD has the untouched play and the burst", len(played) >= 2, str(played))
expect_eq("the VCD: the burst began exactly 3 cycles", 3, played[-1] if len(played) >= 2 else None)
# ---- the same driver over VXI-11 (TCPIP::127.0.0.1::INSTR), where this build has it; in this
# namespace ZOTREL may answer for the portmapper itself on port 111
vd = workdir("vxi11")
try:
    vinst = Zotrel(vd, args=["/T1"], endpoints=["vxi11:127.0.0.1"])
except RuntimeError as e:
    vinst = None
    expect("only the endpoint is refused", "vxi11" in str(e), str(e))
    skip("the driver over VXI-11", "ZOTREL_SCPI refuses a vxi11: endpoint here")
if vinst:
    vs = vinst.raw()
    zv = zotrel.Zotrel("TCPIP::127.0.0.1::INSTR")
    expect_eq("VXI-11: idn()", query_raw(vs, "*IDN?"), zv.idn())
    zv.set_data(1, [0, 2, 1, 0])
    expect_eq("VXI-11: set_data", "0,2,1,0,1", ",".join(query_raw(vs, "CH1:DATA?").split(",")[:5]))
    expect_eq("VXI-11: data()", [int(v) for v in query_raw(vs, "CH1:DATA?").split(",")], zv.data(1))
    raises("VXI-11: a refusal", lambda: setattr(zv, "multiplier", 0), -222)
    zv.burst_count = 3
    zv.trigger_source = "BUS"
    zv.init()
    runs = zv.run_state().runs
    zv.trigger()
    zv.wait(timeout=30)
    if waits:
        expect_eq("VXI-11: wait() returns after the burst", zotrel.RunState("IDLE", 3, runs + 1), zv.run_state())
    zv.close()
    vs.close()
    expect_eq("VXI-11: exit code", 0, vinst.stop())
report_skips()
finish()
PY
