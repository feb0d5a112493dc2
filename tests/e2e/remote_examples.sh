# The README's Python scripts (python/examples, shown in the README byte for byte) run against a
# headless ZOTREL at /T1 in a network namespace of its own: each prints what its comments say,
# stores the table it set, and the VCD has its burst of exactly 3 cycles; python3 -m zotrel
# sends messages from the shell and prints their answers. The check that *OPC? waits for the
# burst (and so the VCD of the script that ends with shutdown's ABOR) is
# skipped while this build lacks the wait (*OPC answers -113).
# labels: threads
export PYTHONPATH="$ZOTREL_TESTLIB:$(cd "$(dirname "$0")/../../python" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
export ZOTREL_SOURCE="$(cd "$(dirname "$0")/../.." && pwd)"
ns=(unshare -n); [ "$(id -u)" -eq 0 ] || ns=(unshare -rn)   # a user's own namespaces where not root
exec "${ns[@]}" sh -c 'ip link set lo up && exec /usr/bin/python3 -' <<'PY'
import os, re, subprocess
from scpi import *
from drivers import *

source = os.environ["ZOTREL_SOURCE"]
readme = open(os.path.join(source, "README.md"), encoding="utf-8").read()
idn = r"ZOTREL,ZOTREL,0,[0-9][0-9.]*"
# each script, the lines it prints (patterns), and which of them only a build with the wait makes
examples = (
    ("burst_pyvisa.py", [idn, r"ARMED,0,\d+", "1", r"IDLE,3,\d+", r"\['0', '5', '5', '0'\]", r'0,"No error"'], {3}),
    ("burst_driver.py", [idn, r"RunState\(state='ARMED', cycles=0, runs=\d+\)",
                         r"RunState\(state='IDLE', cycles=3, runs=\d+\)", r"\[0, 5, 5, 0\]", "-222 Data out of range"], {2}),
    ("burst_pymeasure.py", [idn, r"RunState\(state='ARMED', cycles=0, runs=\d+\)",
                            r"RunState\(state='IDLE', cycles=3, runs=\d+\)", r"\[0, 5, 5, 0\]"], {2}),
)
waits = None
for name, patterns, after_wait in examples:
    path = os.path.join(source, "python", "examples", name)
    script = open(path, encoding="utf-8").read()
    expect(name + " is in the README as it is", "```python\n" + script + "```\n" in readme)

    d = workdir(name.split(".")[0])
    vcd = os.path.join(d, "run.vcd")
    z = Zotrel(d, args=["/T1"], env={"ZOTREL_VCD": vcd})
    s = z.raw()
    if waits is None:
        waits = needs(s, "*OPC", "the examples' RUN? after *OPC? (the wait for a counted run)")
    run = subprocess.run(["/usr/bin/python3", path, "TCPIP::127.0.0.1::%d::SOCKET" % z.port],
                         cwd=d, capture_output=True, text=True, timeout=120)
    expect_eq(name + " ends with 0", 0, run.returncode)
    if run.returncode:
        print(run.stderr)
    out = run.stdout.splitlines()
    expect_eq(name + " prints a line for each print", len(patterns), len(out))
    for k, (pattern, line) in enumerate(zip(patterns, out)):
        if k in after_wait and not waits:
            continue
        expect(name + " line %d" % (k + 1), re.fullmatch(pattern, line) is not None, "%r against %r" % (line, pattern))
    settle(s, "IDLE")
    expect_eq(name + ": the table as set", ("0,5,5,0,1", "2,3,0,1"),
              (",".join(query_raw(s, "CH1:DATA?").split(",")[:5]), ",".join(query_raw(s, "CH2:DATA?").split(",")[:4])))
    query_raw(s, 'MMEM:STOR "CHECK.DAT";*OPC?')
    stored = os.path.join(d, "BURST.DAT")
    expect(name + " stores the table", os.path.exists(stored) and
           open(stored, "rb").read() == open(os.path.join(d, "CHECK.DAT"), "rb").read())
    s.close()
    expect_eq(name + ": exit code", 0, z.stop())
    played = sequencer_runs(vcd)
    if waits or "shutdown" not in script:   # its ABOR would cut a burst that the wait did not wait for
        expect_eq(name + ": the VCD's last run began exactly 3 cycles", 3, played[-1] if played else None)
# python3 -m zotrel RESOURCE MESSAGE...: the answers of each message with a query, one line each
d = workdir("main")
z = Zotrel(d, args=["/T1"])
s = z.raw()
resource = "TCPIP::127.0.0.1::%d::SOCKET" % z.port
for args, code, out, err in (
        (["CH1:DATA 0,5,5,0", "MULT 2;BURS:COUN 3", "MULT?;BURS:COUN?", 'MMEM:STOR "Q?.DAT"', "CH1:ENTR? 1"], 0, "2;3\n5\n", ""),
        (["MULT 3", "MULT 0", "MULT 4"], 1, "", r'ZOTREL error -222, "Data out of range" after .MULT 0.\n'),
        (["BOGUS?"], 1, "", r'ZOTREL error -113, "Undefined header" after .BOGUS\?.\n'),
        ([], 2, "", r"usage: .*\n")):
    run = subprocess.run(["/usr/bin/python3", "-m", "zotrel", resource] + args, capture_output=True, text=True, timeout=60)
    expect_eq("-m zotrel %s: exit code" % args, code, run.returncode)
    expect_eq("-m zotrel %s: standard output" % args, out, run.stdout)
    expect("-m zotrel %s: standard error" % args, re.fullmatch(err, run.stderr) is not None, run.stderr)
# the README's own line, at this instrument's port
shown = [l for l in readme.splitlines() if l.startswith("PYTHONPATH=python python3 -m zotrel ")]
expect_eq("the README shows one -m zotrel line", 1, len(shown))
if shown:
    line = shown[0].replace("TCPIP::127.0.0.1::5025::SOCKET", resource).replace("python3", "/usr/bin/python3", 1)
    run = subprocess.run(["sh", "-c", line], cwd=source, capture_output=True, text=True, timeout=60)
    expect("the README's -m zotrel line: the burst waited for", run.returncode == 0 and
           re.fullmatch(r"1;IDLE,3,\d+\n", run.stdout) is not None, "%d %r %r" % (run.returncode, run.stdout, run.stderr))
expect("-m zotrel: a ? in a string is no query", os.path.exists(os.path.join(d, "Q?.DAT")), str(os.listdir(d)))
expect_eq("-m zotrel: the message after a refusal is not sent", "3", query_raw(s, "MULT?"))
s.close()
expect_eq("-m zotrel: exit code of zotrel", 0, z.stop())
report_skips()
finish()
PY
