# Runs over the remote interface, against the VCD of a headless ZOTREL at /T1: a counted burst
# on *TRG (the lines idle until it, exactly its cycles, idle after), a run per trigger under
# INIT:CONT ON, ABORt in the middle, OUTP OFF holding the idle levels and OUTP ON starting the
# cycle from its beginning, and the refusals that change nothing.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
zr_handover   # the Python below removes the scratch directory at its exit
exec /usr/bin/python3 - <<'PY'
import time
from scpi import *

z, vcd = at_t1_with_vcd("runs")
s = z.raw()
q, w = talk(s)
def settle(what, answer):
    return until_run(s, "%s: RUN? %s" % (what, answer), answer, timeout=5)

# ch1: d = 0, on 2, off 1, mark; ch2: d = 1, on 1, mark: a cycle of 3 ticks
w("CH1:DATA 0,2,1,0")
w("CH2:DATA 1,1,0")
expect_eq("untouched: RUNNING, no run completed", "RUNNING", q("RUN?").split(",")[0])
# the untouched play on the lines before the first INIT, which may come before start-up's first
# tick: in the VCD the counted runs follow it
until_ticks(s, 10)

# armed first, then the count: a count lowered while the endless play runs would end that play
# at the end of its cycle, and a main flow held up for a cycle before INIT would see it
w("TRIG:SOUR BUS; INIT; BURS:COUN 3")
expect_eq("armed", "ARMED,0,0", q("RUN?"))
expect_eq("armed: the idle levels, printer 0, RTS and DTR asserted", "0,1,1", q("LIN?"))
time.sleep(0.1)
expect_eq("still armed without a trigger", "ARMED,0,0", q("RUN?"))
w("*TRG")
expect_eq("after the burst", "IDLE,3,1", settle("burst", "IDLE"))
expect_eq("idle after the burst", "0,1,1", q("LIN?"))

w("INIT:CONT ON")
settle("continuous arms", "ARMED")
for n in range(3):
    w("*TRG")
    settle("run %d" % (n + 2), "ARMED,3,%d" % (n + 2))
expect_eq("a run per trigger", "ARMED,3,4", q("RUN?"))
w("INIT:CONT OFF; ABORt")

w("BURS:COUN INF; TRIG:SOUR IMM; INIT")
time.sleep(0.05)
expect_eq("endless run", "RUNNING", q("RUN?").split(",")[0])
w("ABORt")
expect_eq("ABORt: idle at once", "IDLE", q("RUN?").split(",")[0])
expect_eq("ABORt: the idle levels at once", "0,1,1", q("LIN?"))

w("INIT")
time.sleep(0.05)
w("OUTP OFF")
expect_eq("OUTP OFF: the idle levels at once", "0,1,1", q("LIN?"))
expect_eq("OUTP?", "0", q("OUTP?"))
time.sleep(0.2)
w("OUTP ON")
time.sleep(0.05)
expect_eq("OUTP ON", "1", q("OUTP?"))
expect_eq("OUTP ON: running again", "RUNNING", q("RUN?").split(",")[0])

# refusals change nothing
w("*CLS; BURS:COUN 5; TRIG:SOUR BUS")
for message, code in (("TRIG:SOUR GPIO", "-221"), ("TRIG:SOUR DCD", "-221"), ("TRIG:SOUR EXT", "-222"),
                      ("BURS:COUN 0", "-222"), ("BURS:COUN 2147483648", "-222"), ("TRIG:SLOP UP", "-222"),
                      ("OUTP 2", "-222")):
    w(message)
    expect_eq(message + ": error", code, q("SYST:ERR?").split(",")[0])
expect_eq("the source as it was", "BUS", q("TRIG:SOUR?"))
expect_eq("the count as it was", "5", q("BURS:COUN?"))
w("TRIG:SOUR IMM; *TRG")
expect_eq("*TRG with the source IMMediate", "-211", q("SYST:ERR?").split(",")[0])
expect_eq("queries", "IMM;POS;0;INF", q("TRIG:SOUR?;TRIG:SLOP?;INIT:CONT?;BURS:COUN INF;BURS:COUN?"))
s.close()
expect_eq("exit code", 0, z.stop())

# the VCD: stretches with D5 high are the sequencer's (the idle byte has it low)
bursts = vcd_bursts(vcd)
level, d4, d0 = 0, 0, 0
last_t, starts, marks = 0, [], []
for when, cur in vcd_changes(vcd):
    nf, ne, na = cur.get("f", level), cur.get("e", d4), cur.get("a", d0)
    if nf == 1 and level == 0:
        starts.append((when, when - last_t, na, ne != d4))
        marks.append(0)
    if cur.get("y") == 1 and marks:
        marks[-1] += 1   # the cycle wire's marks from this run's start to the next one's
    level, d4, d0, last_t = nf, ne, na, when
# the untouched play from start-up until the first INIT, then the four counted runs
expect_eq("the VCD: exactly three D4 turns in each counted run", [3, 3, 3, 3], bursts[1:5])
expect_eq("the VCD: three cycle marks in each, none where D4 falls to the idle level", [3, 3, 3, 3], marks[1:5])
# the run after OUTP ON follows the longest quiet stretch (the 0.2 s with the output off)
after_off = max(starts, key=lambda x: x[1])
expect("OUTP ON: the first change after the quiet is a cycle start (D4 turns)", after_off[3], str(after_off))
expect_eq("OUTP ON: ch1 on, at entry 1 of its cycle", 1, after_off[2])
finish()
PY
