# Times, numbers and the run settings over the remote interface, against the VCD of a headless
# ZOTREL at /T1: a run starts TRIGger:DELay after its trigger (never before), the source TIMer
# starts its runs on the grid of INITiate + k * TRIGger:TIMer, a count lowered mid-run ends the
# run at the end of the cycle under way, and a far delay given up leaves the timer ticking and
# the program free to exit. Numbers as drivers write them (floats, exponents, MIN/MAX/DEF, units).
# labels: threads
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
exec /usr/bin/python3 - <<'PY'
import time
from scpi import *

z, vcd = at_t1_with_vcd("times")
s = z.raw()
q, w = talk(s)
def until(what, test):
    return until_run(s, what, test)
def errors():
    return q("SYST:ERR?")

# numbers as PyVISA's write_ascii_values and other drivers send them, read back whole
w("CH1:DATA 0.0,2.0,1.0,0.0")
w("CH2:DATA 1E0,+1,.4E1,0")
expect_eq("floats and exponents read as whole values", "0,2,1,0,1,1,4,0",
          ",".join(q("CH1:DATA?").split(",")[:4] + q("CH2:DATA?").split(",")[:4]))
expect_eq("no error", '0,"No error"', errors())
# ch1: d = 0, on 2, off 1, mark; ch2: d = 1, on 1, mark, x 20: a cycle of 60 ticks
w("CH2:ENTR 2,0;:MULT 2E1")
expect_eq("the compound rule and a rooted header", "0;20", q("CH2:ENTR? 2;:MULT?"))
period = float(q("TIM:PER?"))
expect("TIMer:PERiod? near 1 ms", 0.0009 < period < 0.0011, str(period))
expect_eq("CH1:TIME? in seconds", repr(40 * period), repr(float(q("CH1:TIME? 1"))))
until_ticks(s, 10)

# 1. the delay: INIT's idle levels, *TRG at once after them, the run not before 0.3 s
w("TRIG:SOUR BUS;DEL 300 MS;:BURS:COUN 2")
expect_eq("TRIG:DEL? in seconds", "0.3", q("TRIG:DEL?"))
w("INIT;*TRG")
until("the delayed run", lambda r: r == "IDLE,2,1")

# 2. a far delay given up: the timer ticks on, the program exits
w("TRIG:DEL MAX;:INIT;*TRG")
expect_eq("waiting its 1000 s", "ARMED,0,1", q("TRIG:DEL?;RUN?").split(";", 1)[1])
expect_eq("TRIG:DEL MAX", "1000", q("TRIG:DEL?"))
w("INIT;*TRG")   # armed again: the far start given up, a new one scheduled
w("ABORt")
ticks = int(q("TIM?").split(",")[1])
deadline = time.monotonic() + 10
while int(q("TIM?").split(",")[1]) <= ticks + 5 and time.monotonic() < deadline:
    time.sleep(0.01)
expect("after ABORt the timer ticks again", int(q("TIM?").split(",")[1]) > ticks + 5)
w("TRIG:DEL DEF")

# 3. the source TIMer: runs of 2 cycles (120 ticks) every 0.25 s from INIT
w("*CLS;TRIG:SOUR TIM;TIM 1 MS")
expect_eq("TRIG:TIM shorter than a run and a tick", "-222", errors().split(",")[0])
w("TRIG:TIM 0.25;:BURS:COUN INF;:INIT")
expect_eq("TIMer with an endless run", "-221", errors().split(",")[0])
expect_eq("nothing armed", "IDLE", q("RUN?").split(",")[0])
done = int(q("RUN?").split(",")[2])
w("BURS:COUN 2;:INIT")
until("five timed runs", lambda r: int(r.split(",")[2]) >= done + 5)
w("ABORt")
expect_eq("queries", "TIM;0.25;2", q("TRIG:SOUR?;TIM?;:BURS:NCYC?"))

# 4. a count lowered mid-run below the cycles played
w("TRIG:SOUR IMM;:BURS:COUN 1000;:INIT")
until("three cycles", lambda r: int(r.split(",")[1]) >= 3)
w("BURS:COUN 1")
until("ended", lambda r: r.startswith("IDLE"))
played = int(q("RUN?").split(",")[1])
s.close()
expect_eq("exit code", 0, z.stop())

# the VCD: changes as (time, levels), the sequencer's while D5 is high
names = {"a": 0, "b": 1, "e": 4, "f": 5}
level = {0: 0, 1: 0, 4: 0, 5: 0}
changes = []
for t, cur in vcd_changes(vcd):
    named = {names[k]: v for k, v in cur.items() if k in names}
    if named:
        level.update(named)
        changes.append((t, dict(level)))
runs = []   # each: [start, [change times], d4 turns, the last cycle's changes]
prev = {0: 0, 1: 0, 4: 0, 5: 0}
quiet_since = 0
for when, l in changes:
    if l[5] and not prev[5]:
        runs.append({"start": when, "before": quiet_since, "turns": 0, "last": []})
    if l[5]:
        r = runs[-1]
        if l[4] != prev[4]:
            r["turns"] += 1
            r["last"] = []
        r["last"].append((l[0], l[1]))
    if not l[5] and prev[5]:
        quiet_since = when
    prev = l
# run 0 is the untouched play from start-up
delayed = runs[1]
expect_eq("the delayed run: two cycles", 2, delayed["turns"])
expect("the delayed run starts 0.3 s or more after INIT's idle levels and the trigger",
       delayed["start"] - delayed["before"] >= 300000000, str(delayed["start"] - delayed["before"]))
timed = runs[2:7]
init_idle = timed[0]["before"]
for k, r in enumerate(timed):
    expect_eq("timed run %d: two cycles" % k, 2, r["turns"])
    expect("timed run %d on the grid: not before INIT + %d x 0.25 s" % (k, k),
           r["start"] - init_idle >= k * 250000000, str(r["start"] - init_idle))
lowered = runs[-1]
expect_eq("the lowered run: every cycle played shown", played, lowered["turns"])
expect_eq("its last cycle whole: ch1 on, ch2 on, ch1 off", [(1, 0), (1, 1), (0, 1)], lowered["last"])
finish()
PY
