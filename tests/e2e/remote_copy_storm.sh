# A storm of COPYs over the remote interface (KEY Copy, hundreds to a message) at /T1 never
# holds the outputs: the ticks' printer data writes per second of the port log stay what they
# are in a control run without COPYs, in this same test. The copies are bounded: at most one
# is being written at a time, so the files made are far fewer than the COPYs asked; every
# other COPY is dropped, counted and told on standard error ("N more dropped while it was
# being written"), and written + told dropped = asked: the copy being written at the quit is
# finished, not lost. Every file made is a whole PNG, numbered on without a gap.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
zr_handover   # the Python below removes the scratch directory at its exit
exec /usr/bin/python3 - <<'PY'
import os, re, time
from scpi import *

def ticks_per_second(log):
    times = []
    with open(log) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 4 and parts[1] == "out" and parts[2].lower() == "40":
                times.append(int(parts[0]))
    # the run between the first tick and the idle level written at the quit
    return (len(times) - 1) / ((times[-2] - times[0]) / 1e9) if len(times) > 2 else 0.0

def whole_png(path):
    with open(path, "rb") as f:
        data = f.read()
    return data.startswith(b"\x89PNG\r\n\x1a\n") and data.endswith(b"IEND\xaeB`\x82")

def run(name, storm, seconds=3.0):
    d = workdir(name)
    copies = os.path.join(d, "copies")
    os.makedirs(copies, exist_ok=True)
    z = Zotrel(d, args=["/T1"], env={"ZOTREL_HARDCOPY": os.path.join(copies, "copy-%d.png")})
    s = z.raw(timeout=20)
    asked = 0
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        if storm:
            s.sendall(b"KEY Copy\n" * 200)
            asked += 200
        else:
            time.sleep(0.01)
        query_raw(s, "*OPC?", timeout=20)   # the commands before it are carried out
    query_raw(s, "*OPC?", timeout=20)       # a poll since: the COPYs they posted were delivered
    rc = z.stop()
    expect_eq(name + ": exit code after SIGTERM", 0, rc)
    files = sorted(os.listdir(copies))
    told = 0
    for line in z.stderr().splitlines():
        m = re.fullmatch(r"zotrel: COPY: .*copy-\d+\.png: (\d+) more dropped while it was being written", line)
        if m:
            told += int(m.group(1))
        elif re.fullmatch(r"zotrel: (no data file named and no ZOTREL\.DAT here: playing the start table |playing |stopped by ).*", line):
            pass                                                                                 # the headless run's own lines
        elif not re.fullmatch(r"zotrel: ZOTREL_SCPI: 127\.0\.0\.1:\d+ is loopback, .*", line):   # start-up's word on the port
            fail(name + ": an unexpected line on standard error: " + line)
    return ticks_per_second(os.path.join(d, "port.log")), asked, files, told, copies

control, _, files, told, _ = run("control", storm=False)
expect_eq("control: no copies", [], files)
expect("control: ticks were written", control > 0)

stormed, asked, files, told, copies = run("storm", storm=True)
expect("storm: the ticks keep coming (printer data writes a second against the control run)",
       stormed >= 0.5 * control, "%.0f a second in the storm, %.0f in the control run" % (stormed, control))
expect("storm: copies were made", len(files) >= 1)
expect("storm: far fewer files than COPYs asked (one at a time)", len(files) * 4 <= asked,
       "%d files for %d COPYs" % (len(files), asked))
expect_eq("storm: every COPY written or told dropped", asked, len(files) + told)
for f in files:
    expect("storm: %s is a whole PNG" % f, whole_png(os.path.join(copies, f)))
numbers = sorted(int(re.search(r"(\d+)", f).group(1)) for f in files)
expect_eq("storm: the copies numbered 1.. without a gap", list(range(1, len(files) + 1)), numbers)
print("control %.0f ticks/s, storm %.0f ticks/s; %d COPYs asked, %d written, %d dropped"
      % (control, stormed, asked, len(files), told))
finish()
PY
