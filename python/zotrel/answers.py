"""The forms of ZOTREL's remote interface as Python values: answers read into numbers, tuples
and errors, parameters written as SCPI wants them. Pure: nothing here talks to an instrument."""
import math
from collections import namedtuple

#: `RUN?`: the run state (``IDLE``, ``ARMED``, ``RUNNING``), the cycles of this run, the runs completed
RunState = namedtuple("RunState", "state cycles runs")
#: `LIN?`: the printer data byte 0..255, RTS and DTR (True = asserted)
Lines = namedtuple("Lines", "printer rts dtr")
#: `SUMM?`: the cycle length, its ticks, its time in seconds (0 in software-loop mode), the
#: two channels' lengths in table units
Summary = namedtuple("Summary", "total cycle_ticks cycle_time ch1 ch2")
#: `TIM?`: the tick period in seconds, ticks, late ticks, lost ticks, the 99th percentile of the
#: lateness in seconds (all 0 in software-loop mode)
TimerFigures = namedtuple("TimerFigures", "period ticks late lost p99_lateness")
#: one entry of the error queue: its code (negative, SCPI's) and its text
ErrorEntry = namedtuple("ErrorEntry", "code text")
#: `*IDN?`: its four fields
Identity = namedtuple("Identity", "manufacturer model serial version")

#: the trigger sources as `TRIG:SOUR?` names them, and the long forms that mean the same
TRIGGER_SOURCES = ("IMM", "BUS", "DCD", "CTS", "DSR", "RI", "GPIO", "TIM", "TIME", "LAN")
TRIGGER_SLOPES = ("POS", "NEG", "EITH")
_LONG_FORMS = {"IMMEDIATE": "IMM", "TIMER": "TIM", "POSITIVE": "POS", "NEGATIVE": "NEG", "EITHER": "EITH"}


class ScpiError(Exception):
    """An error the instrument queued for a command of ours: ``errors`` holds every entry taken
    from the queue (the first is the command's own), ``command`` the message that was sent."""

    def __init__(self, errors, command=None):
        self.errors = list(errors)
        self.command = command
        first = self.errors[0]
        self.code, self.text = first.code, first.text
        more = "" if len(self.errors) == 1 else " (and %s)" % ", ".join(
            "%d,\"%s\"" % e for e in self.errors[1:])
        where = "" if command is None else " after %r" % _shorten(command)
        super().__init__("ZOTREL error %d, \"%s\"%s%s" % (self.code, self.text, where, more))


def _shorten(text, most=80):
    return text if len(text) <= most else text[:most - 3] + "..."


def split_answers(line):
    """The answers of one message: the parts of its line between `;` outside double quotes
    (an error's text may hold a `;`)."""
    parts, start, quoted = [], 0, False
    for i, c in enumerate(line):
        if c == '"':
            quoted = not quoted   # a doubled quote closes and opens again: the same parts
        elif c == ";" and not quoted:
            parts.append(line[start:i])
            start = i + 1
    parts.append(line[start:])
    return parts


def parse_error(answer):
    """`SYST:ERR?`'s answer, `<code>,"<text>"`, as an ErrorEntry; ValueError when it is not one."""
    code, sep, text = answer.partition(",")
    text = text.strip()
    if not sep or len(text) < 2 or text[0] != '"' or text[-1] != '"':
        raise ValueError("not an error queue entry: %r" % answer)
    return ErrorEntry(int(code), text[1:-1].replace('""', '"'))


def quote(text):
    """A string parameter: in double quotes, a quote inside doubled; a line end cannot be sent."""
    if "\n" in text or "\r" in text:
        raise ValueError("a name with a line end cannot be sent: %r" % text)
    return '"' + text.replace('"', '""') + '"'


def seconds(t):
    """A time parameter in seconds, as a plain decimal (`0.0025`, `1e-06`)."""
    t = float(t)
    if not math.isfinite(t):
        raise ValueError("a time must be finite, not %r" % t)
    return repr(t)


def whole(value, low, high, what):
    """An int from value (an int, or a float with no fraction), within low..high."""
    if isinstance(value, bool):
        raise TypeError("%s: a number, not %r" % (what, value))
    if isinstance(value, float):
        if not value.is_integer():
            raise ValueError("%s: a whole number, not %r" % (what, value))
        value = int(value)
    value = int(value)
    if not low <= value <= high:
        raise ValueError("%s: %d is outside %d..%d" % (what, value, low, high))
    return value


def count_parameter(n, low=-2**31, high=2**31 - 1):
    """`BURS:COUN`'s parameter: a whole number (within low..high), or INF for math.inf or None."""
    if n is None or (isinstance(n, float) and math.isinf(n) and n > 0) or (
            isinstance(n, str) and n.strip().upper() in ("INF", "INFINITY")):
        return "INF"
    return str(whole(n, low, high, "burst count"))


def count_answer(answer):
    """`BURS:COUN?`'s answer: an int, or math.inf for INF."""
    return math.inf if answer.strip().upper() == "INF" else int(answer)


def choice(value, allowed, what):
    """A short form from allowed for value, given in any case, short or long."""
    word = str(value).strip().upper()
    word = _LONG_FORMS.get(word, word)
    if word not in allowed:
        raise ValueError("%s: %r is none of %s" % (what, value, ", ".join(allowed)))
    return word


def switch(answer):
    """`1`/`0` (or `ON`/`OFF`) as a bool."""
    word = answer.strip().upper()
    if word in ("1", "ON"):
        return True
    if word in ("0", "OFF"):
        return False
    raise ValueError("not a switch: %r" % answer)


def channel(n):
    return whole(n, 1, 2, "channel")


def run_state(answer):
    state, cycles, runs = answer.split(",")
    return RunState(state.strip(), int(cycles), int(runs))


def lines(answer):
    printer, rts, dtr = answer.split(",")
    return Lines(int(printer), rts.strip() == "1", dtr.strip() == "1")


def summary(answer):
    total, ticks, ms, ch1, ch2 = answer.split(",")
    return Summary(int(total), int(ticks), float(ms) / 1000.0, int(ch1), int(ch2))


def timer_figures(answer):
    period_ms, ticks, late, lost, p99_us = answer.split(",")
    return TimerFigures(float(period_ms) / 1000.0, int(ticks), int(late), int(lost), float(p99_us) / 1e6)


def values(answer):
    """A list of ints from `DATA?` and the like."""
    return [int(v) for v in answer.split(",")]


def identity(answer):
    """`*IDN?`'s four fields."""
    return Identity(*[f.strip() for f in answer.split(",", 3)])



#: `SYST:CLOC?`: the clock (REALTIME or TAI), whether the kernel counts it synchronised, its
#: estimated error in seconds
ClockState = namedtuple("ClockState", "clock synchronised error")


def instant(ns):
    """An instant (int ns since 1970) as the instrument reads it: seconds with all nine
    nanosecond digits (a float would lose the last ones)."""
    ns = whole(ns, 0, 2**63 - 1, "instant")
    return "%d.%09d" % divmod(ns, 10**9)


def instant_answer(text):
    """`SYST:TIME?`'s or `TRIG:TIME?`'s answer as int ns."""
    sec, _, frac = text.strip().partition(".")
    if not sec.isdigit() or (frac and not frac.isdigit()) or len(frac) > 9:
        raise ValueError("not an instant: %r" % text)
    return int(sec) * 10**9 + int((frac + "000000000")[:9])


def clock_state(answer):
    clock, synced, error = answer.split(",")
    return ClockState(clock, synced == "1", float(error))


def event_id(text):
    """A LAN event id: 1 to 16 printable ASCII characters, quoted for the instrument."""
    if not isinstance(text, str) or not 1 <= len(text) <= 16 or any(not " " <= c <= "~" for c in text):
        raise ValueError("a LAN event id is 1 to 16 printable ASCII characters: %r" % (text,))
    return quote(text)
