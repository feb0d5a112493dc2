# Helpers for the tests of the Python drivers (python/zotrel): checks that wait on a command
# the instrument does not have yet are skipped, by name, while it answers -113; the VCD read
# back as the sequencer's runs.
import time

from scpi import expect, fail, query_raw

skipped = []


def undefined(sock, message):
    """True while message answers -113 (Undefined header) on this raw client."""
    answer = query_raw(sock, message + ";SYST:ERR?")
    return answer.split(";")[-1].startswith("-113,")


def skip(what, reason):
    skipped.append(what)
    print("skipped: %s (%s)" % (what, reason), flush=True)


def needs(sock, message, what):
    """True when message is defined; otherwise the checks named what are skipped."""
    if undefined(sock, message):
        skip(what, "%s answers -113 here" % message.split(";")[0])
        return False
    return True


def settle(sock, prefix, timeout=10):
    """RUN?'s answer once it starts with prefix; a failure when it never does."""
    deadline = time.monotonic() + timeout
    got = None
    while time.monotonic() < deadline:
        got = query_raw(sock, "RUN?")
        if got.startswith(prefix):
            return got
        time.sleep(0.01)
    fail("RUN? never became %s (last %s)" % (prefix, got))
    return got


def vcd_changes(path):
    """[(time in ns, {wire name: level})] of a VCD, the levels after each time block."""
    names, levels, out, t, body, ns = {}, {}, [], 0, False, 1
    for line in open(path, encoding="utf-8", errors="replace"):
        line = line.strip()
        if line.startswith("$timescale"):
            n, unit = line.split()[1:3]
            ns = int(n) * {"ns": 1, "us": 1000, "ms": 1000000}[unit]
        elif line.startswith("$var"):
            parts = line.split()
            names[parts[3]] = parts[4]
        elif line.startswith("$enddefinitions"):
            body = True
        elif body and line.startswith("#"):
            out.append((t, dict(levels)))
            t = int(line[1:]) * ns
        elif body and line[:1] in ("0", "1") and line[1:] in names:
            levels[names[line[1:]]] = int(line[0])
    out.append((t, dict(levels)))
    return out


def sequencer_runs(path):
    """For each stretch of the VCD in which the sequencer plays (D5 high: the idle byte has it
    low), the number of cycles it began (D4 turns once at each cycle start)."""
    runs, playing, d4, turns = [], False, 0, 0
    for _, levels in vcd_changes(path):
        now, nd4 = levels.get("d5", 0) == 1, levels.get("d4", 0)
        if now and not playing:
            turns = 0
        if now and nd4 != d4:
            turns += 1
        if playing and not now:
            runs.append(turns)
        playing, d4 = now, nd4
    if playing:
        runs.append(turns)
    return runs


def report_skips():
    if skipped:
        print("%d check group(s) skipped: %s" % (len(skipped), "; ".join(skipped)), flush=True)


def raises(what, call, code):
    """call() raises the driver's ScpiError with this code."""
    from zotrel import ScpiError
    try:
        call()
    except ScpiError as e:
        expect(what + ": ScpiError %d" % code, e.code == code, "got %d (%s)" % (e.code, e))
        return e
    except Exception as e:   # a timeout or anything else is a failure too
        fail("%s: ScpiError %d expected, got %s: %s" % (what, code, type(e).__name__, e))
        return None
    fail("%s: ScpiError %d expected, nothing raised" % (what, code))
    return None
