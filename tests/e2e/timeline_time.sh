# Absolute-time runs over SCPI on loopback: SYSTem:TIME? and SYSTem:CLOCk? read the chosen clock
# (ZOTREL_CLOCK realtime or tai) with nanosecond digits; TRIGger:TIME keeps every digit it is
# given; an instant already past at INITiate is -222 and arms nothing; each armed run starts at
# its instant: the first change in the VCD (the header's time 0 on that clock plus the file's
# time) is not before it and no later than the instrument's own measure of that start, which
# the statistics keep with the instant. A bad ZOTREL_CLOCK or ZOTREL_LAN is refused before anything starts.
# labels: threads
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
exec /usr/bin/python3 - <<'PY'
import os, re, subprocess, time
from scpi import *
from timeline import *

# refused at start-up, one line each, exit 1
for name, value, says in [("ZOTREL_CLOCK", "utc", "must be realtime or tai"),
                          ("ZOTREL_LAN", "224.0.23.159", "the form is on, or GROUP:PORT"),
                          ("ZOTREL_LAN", "10.0.0.1:5044", "must be an IPv4 multicast address"),
                          ("ZOTREL_LAN", "224.0.23.159:0", "the port must be 1 to 65535"),
                          ("ZOTREL_LAN", "224.0.23.159:5044,domain=256", "domain must be 0 to 255"),
                          ("ZOTREL_LAN", "224.0.23.159:5044,colour=red", "after GROUP:PORT come"),
                          ("ZOTREL_LAN", "224.0.23.159:5044,if=nosuchif0", "no such interface")]:
    d = workdir("refused")
    r = subprocess.run([BIN], cwd=d, env=dict(os.environ, ZOTREL_DISPLAY="none", **{name: value}),
                       capture_output=True, text=True, timeout=20)
    expect_eq("%s=%s: exit 1" % (name, value), 1, r.returncode)
    expect("%s=%s: one line naming it" % (name, value),
           r.stderr.count("\n") == 1 and name in r.stderr and says in r.stderr, r.stderr)

for clock, name, pyclock in [("realtime", "REALTIME", time.CLOCK_REALTIME), ("tai", "TAI", time.CLOCK_TAI)]:
    d = workdir(clock)
    inst = Instrument(d, None, {"ZOTREL_CLOCK": clock})
    q, w = inst.q, inst.w
    before = time.clock_gettime_ns(pyclock)
    now = q("SYST:TIME?")
    after = time.clock_gettime_ns(pyclock)
    expect("%s: SYST:TIME? has nine nanosecond digits" % clock, re.fullmatch(r"\d{10}\.\d{9}", now) is not None, now)
    expect("%s: SYST:TIME? reads the chosen clock" % clock, before <= parse_ns(now) <= after,
           "%d ns from the client's reading" % (parse_ns(now) - before))
    state = q("SYST:CLOC?")
    expect("%s: SYST:CLOC? names the clock, synchronisation and the error" % clock,
           re.fullmatch(name + r",[01],[0-9.E+-]+", state) is not None, state)

    # every digit kept, in any NRf form; refusals change nothing
    w("TRIG:TIME 1.797817152123456789E9")
    expect_eq("%s: TRIG:TIME in exponent form, to the ns" % clock, "1797817152.123456789", q("TRIG:TIME?"))
    for bad, code in [("-5", "-222"), ("\"soon\"", "-104"), ("1797817152 MS", "-131"), ("abc", "-104"), ("1e30", "-222")]:
        w("*CLS;TRIG:TIME " + bad)
        expect_eq("%s: TRIG:TIME %s" % (clock, bad), code, q("SYST:ERR?").split(",")[0])
    expect_eq("%s: a refused TRIG:TIME leaves the instant" % clock, "1797817152.123456789", q("TRIG:TIME?"))
    w("BURS:COUN 1;:TRIG:SOUR TIME")
    expect_eq("%s: the source TIME" % clock, "TIME", q("TRIG:SOUR?"))
    runs_before = int(q("RUN?").split(",")[2])
    w("TRIG:TIME %s;:INIT" % ns_text(parse_ns(q("SYST:TIME?")) - 1000000))
    expect_eq("%s: an instant past at INIT" % clock, "-222", q("SYST:ERR?").split(",")[0])
    expect("%s: nothing armed by it" % clock, not q("RUN?").startswith("ARMED"), q("RUN?"))

    planned = []
    for k in range(3):
        at = parse_ns(q("SYST:TIME?")) + 400000000 + 987 * k   # far enough ahead for INIT on a loaded machine
        w("TRIG:TIME %s;:INIT" % ns_text(at))
        expect_eq("%s: armed for run %d" % (clock, k), "ARMED", q("RUN?").split(",")[0])
        expect_eq("%s: *OPC? after run %d" % (clock, k), "1", q("*OPC?", timeout=20))
        planned.append(at)
    expect_eq("%s: three runs played" % clock, runs_before + 3, int(q("RUN?").split(",")[2]))
    expect_eq("%s: no error" % clock, '0,"No error"', q("SYST:ERR?"))
    expect_eq("%s: exits cleanly" % clock, 0, inst.stop())

    zero_clock, _ = vcd_zero(inst.vcd)
    expect_eq("%s: the VCD's time 0 is on the chosen clock" % clock, name, zero_clock)
    s = inst.stats()
    expect_eq("%s: the statistics name the last run's instant" % clock, ns_text(planned[-1]), s["timeline_start"])
    runs = timeline_runs(s)
    starts = run_starts(inst.vcd)[-3:]
    for k, (first, at) in enumerate(zip(starts, planned)):
        check_start("%s: run %d" % (clock, k), first, at, runs)
finish()
PY
