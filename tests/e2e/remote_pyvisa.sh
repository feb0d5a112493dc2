# The remote interface driven by PyVISA (pyvisa-py, TCPIP::127.0.0.1::<port>::SOCKET) against
# a headless ZOTREL at /T1: identification, a table by DATA, one entry changed while the
# outputs run (the port log takes the new phase from the next phase read on), SUMM? and TIM?
# against the screen's own status, MMEM:STOR against F10's save, and the errors as a table.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
zr_handover   # the Python below removes the scratch directory at its exit
exec /usr/bin/python3 - <<'PY'
import os, re, time
from scpi import *

d = workdir("pyvisa")
# shots of the screen at 1.5, 3.5 and 8.5 s: the first one written after the writes below had
# their answers is held against SUMM? and TIM? (a loaded machine may take seconds to start
# Python's VISA library and connect, and the writes come that much later)
shots = [os.path.join(d, "screen%d" % k) for k in range(3)]
# every deadline a tick even after a stall of a loaded machine (a catch-up of up to 1 s), so that
# the port log's cycles count whole tables
z = Zotrel(d, args=["/T1"], keys="ms:1500 shot:%s ms:2000 shot:%s ms:5000 shot:%s" % tuple(shots),
           env={"ZOTREL_TIMER_CATCHUP": "1000"})
inst = z.visa()

idn = inst.query("*IDN?")
expect("*IDN? names ZOTREL", re.fullmatch(r"ZOTREL,ZOTREL,0,[0-9][0-9.]*", idn) is not None, idn)
expect_eq("SYST:VERS?", "1999.0", inst.query("SYST:VERS?"))

# ch1: start delay 0, on 5, off 5, then a REPT mark: a cycle of 10 ticks; ch2 empty
inst.write("CH1:DATA 0,5,5,0")
inst.write("CH2:DATA 0,0")
ch1 = inst.query("CH1:DATA?").split(",")
expect_eq("DATA? gives 140 values", 140, len(ch1))
expect_eq("DATA? gives back what DATA wrote", ["0", "5", "5", "0", "1"], ch1[:5])
expect_eq("ENTR? of an entry DATA wrote", "0", inst.query("CH2:ENTR? 1"))
expect_eq("no error so far", '0,"No error"', inst.query("SYST:ERR?"))
written = time.time()

# SUMM? and TIM? against the status the screen shows in a shot taken after the writes
shot = None
for candidate in shots:
    if not wait_for_file(candidate + ".txt"):
        break
    if os.stat(candidate + ".txt").st_mtime > written:
        shot = candidate
        break
expect("a shot was taken after the writes", shot is not None, d)
time.sleep(0.2)
rows = open(shot + ".txt", encoding="utf-8").read().split("\n") if shot else [""] * 25
def field(row, pattern):
    m = re.search(pattern, rows[row - 1])
    return m.group(1) if m else None
summ = inst.query("SUMM?").split(",")
expect_eq("SUMM? has five figures", 5, len(summ))
expect_eq("SUMM? total: the cycle length under the axis", field(24, r"(\d+)\s*$"), summ[0])
expect_eq("SUMM? cycle ticks: 'total:'", field(2, r"total:(\d+)"), summ[1])
expect_eq("SUMM? ch1: ' ch1 :'", field(3, r"ch1 :(\d+)"), summ[3])
expect_eq("SUMM? ch2: ' ch2 :'", field(16, r"ch2 :(\d+)"), summ[4])
shown_ms = field(2, r"cycle :\s*([0-9.e+]+) mS")
expect("SUMM? cycle ms agrees with 'cycle :' to its four digits",
       shown_ms is not None and abs(float(summ[2]) - float(shown_ms)) <= 0.00005 * max(1, float(shown_ms)) + 0.0005,
       "%s against %s" % (summ[2], shown_ms))
tim = inst.query("TIM?").split(",")
shown_period = field(2, r"TM clk:\s*([0-9.]+) mS")
expect_eq("TIM? has five figures", 5, len(tim))
expect_eq("TIM? period agrees with 'TM clk:'", shown_period, "%.4f" % float(tim[0]))
expect("TIM? counts ticks", int(tim[1]) > 1000, tim[1])
time.sleep(0.05)
expect("TIM? ticks go on", int(inst.query("TIM?").split(",")[1]) > int(tim[1]))
lines = inst.query("LIN?").split(",")
expect("LIN? gives the printer byte and RTS, DTR", len(lines) == 3 and 0 <= int(lines[0]) <= 255 and
       lines[1] in ("0", "1") and lines[2] in ("0", "1"), ",".join(lines))

# one entry while the outputs run, then a restart with another entry
time.sleep(0.2)
expect_eq("ENTR with *OPC?", "1", inst.query("CH1:ENTR 1,20;*OPC?"))
time.sleep(0.4)
expect_eq("RESTart with ENTR and *OPC?", "1", inst.query("REST;CH1:ENTR 2,15;*OPC?"))
time.sleep(0.4)

# MMEM:STOR, then F10 saves ZOTREL.DAT and quits
inst.write('MMEM:STOR "REMOTE.DAT"')
expect_eq("MMEM:STOR without error", '0,"No error"', inst.query("SYST:ERR?"))
inst.write("KEY F10")
rc = z.wait()
expect_eq("F10 by KEY quits with code 0", 0, rc)
remote = open(os.path.join(d, "REMOTE.DAT"), "rb").read()
saved = open(os.path.join(d, "ZOTREL.DAT"), "rb").read()
expect("MMEM:STOR writes the bytes F10 writes", remote == saved, "%d against %d bytes" % (len(remote), len(saved)))
expect("the saved table holds the remote writes", b"\r\n20\t0\t;1\r\n15\t1\t;2\r\n" in saved)

# the port log: cycles (D4 turns) of 10 ticks, then of 25 with no other length between, a
# cycle cut short by the restart, then 35, and at the end the one F10 cuts (when the idle
# write turns D4); within each the phases its table says: a cut cycle has the first ticks of its
# table's cycle (the restart or the exit may fall on any tick of it)
writes = port_writes(os.path.join(d, "port.log"), "40")
turns = [i for i in range(1, len(writes)) if (writes[i] ^ writes[i - 1]) & 0x10]
cycles = [(turns[k], turns[k + 1] - turns[k]) for k in range(len(turns) - 1)]
lengths = [n for _, n in cycles]
first10 = lengths.index(10) if 10 in lengths else -1
expect("cycles of 10 ticks after DATA", first10 >= 0, str(lengths[:20]))
seq = lengths[first10:] if first10 >= 0 else []
text = " ".join(map(str, seq))
# (a restart that falls on a cycle's end cuts nothing: the cut cycle is then a whole 25)
m = re.fullmatch(r"((?:10 )+)((?:25 )*?)(\d+) ((?:35 )*35)( \d+)?", text)
def rle(xs):
    out = []
    for x in xs:
        if out and out[-1][0] == x: out[-1][1] += 1
        else: out.append([x, 1])
    return " ".join("%dx%d" % (x, n) for x, n in out)
expect("cycle lengths go 10..., 25..., one cut short, 35...", m is not None and 1 <= int(m.group(3)) <= 25,
       rle(seq)[:400])
if m:
    expect("several cycles of each length", m.group(1).count(" ") >= 3 and m.group(2).count(" ") >= 3 and
           m.group(4).count("35") >= 3, text[:200])
    # the levels of ch1 on each tick of a whole cycle of each table
    table10, table25, table35 = [1] * 5 + [0] * 5, [1] * 20 + [0] * 5, [1] * 20 + [0] * 15
    tables = ([table10] * m.group(1).count(" ") + [table25] * m.group(2).count(" ") + [table25] +
              [table35] * m.group(4).count("35") + [table35] * (m.group(5) is not None))
    bad = None
    for k, ((start, n), table) in enumerate(zip(cycles[first10:], tables)):
        p = runs(writes[start:start + n], 0)
        if p != runs(table[:n], 0):
            bad = "cycle %d of %d, of %d ticks, has phases %s, not %s" % (k, len(tables), n, p, runs(table[:n], 0))
            break
    expect("every cycle has the phases of its table, a cut one those of its first ticks", bad is None, bad or "")

# ---- errors: each command, its code, and nothing changed
d = workdir("errors")
z = Zotrel(d)
inst = z.visa()
inst.write("CH1:DATA 3,4,5,6;CH2:DATA 7,8,9;MULT 11")
before = (inst.query("CH1:DATA?"), inst.query("CH2:DATA?"), inst.query("MULT?"))
cases = [
    ("BOGUS 1", -113), ("CH1:ENTR 5", -109), ("CH1:ENTR 5,1,2", -108), ("MULT 0", -222),
    ("MULT 10000", -222), ("CH1:ENTR 140,1", -222), ("CH2:ENTR 0,9999", -222), ("CH1:ENTR 1,-9999", -222),
    ("CH1:DATA 1,2,3,10000,5", -222), ("CH3:ENTR 1,1", -114), ("MULT x", -104), ("CH1:ENTR \"1\",1", -104),
    ('MMEM:LOAD "../ZOTREL.DAT"', -257), ('MMEM:LOAD "missing.dat"', -256), ("KEY NoSuchKey", -222),
    ("\x01\x7f garbage", -102), ("CH1:DATA " + ",".join(["1"] * 40000), -223),
]
for command, code in cases:
    inst.write(command)
    error = inst.query("SYST:ERR?")
    expect_eq("%.40s -> error" % command, str(code), error.split(",")[0])
    expect_eq("%.40s -> one error only" % command, '0,"No error"', inst.query("SYST:ERR?"))
    now = (inst.query("CH1:DATA?"), inst.query("CH2:DATA?"), inst.query("MULT?"))
    expect("%.40s changes nothing" % command, now == before)
for i in range(17):
    inst.write("BOGUS")
errors = [inst.query("SYST:ERR?").split(",")[0] for i in range(17)]
expect_eq("17 errors: 15 kept, the 16th place -350, then none", ["-113"] * 15 + ["-350", "0"], errors)
inst.write("*CLS;BOGUS")
expect_eq("*ESR? after a command error", "32", inst.query("*ESR?"))
inst.write("MULT 0;BOGUS")
expect_eq("*ESR? after an execution and a command error", "48", inst.query("*ESR?"))
expect_eq("*ESR? is cleared by reading", "0", inst.query("*ESR?"))
expect_eq("*CLS empties the queue", '0,"No error"', inst.query("BOGUS;*CLS;SYST:ERR?"))
expect_eq("a query with a bad command before it still answers", "11", inst.query("MULT 0;MULT?"))
# KEY goes through the keyboard; the rest of its message waits until the key has acted
expect_eq("KEY acts before the rest of its message", "8", inst.query("CH1:ENTR 0,7;KEY PageUp;CH1:ENTR? 0"))
expect_eq("KEY with SHIFT steps by 10, *OPC? after it", "1;18", inst.query("KEY S-PageUp;*OPC?;CH1:ENTR? 0"))
inst.write("CH1:ENTR 1,8")
expect_eq("KEY Right moves the cursor: PageUp steps ch1 entry 1", "9;18", inst.query("KEY Right;KEY PageUp;CH1:ENTR? 1;CH1:ENTR? 0"))
inst.close()
expect_eq("SIGTERM ends it with code 0", 0, z.stop())
finish()
PY
