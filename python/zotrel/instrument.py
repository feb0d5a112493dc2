"""ZOTREL as a PyMeasure instrument (the API of PyMeasure 0.9: Instrument.control and
Instrument.measurement with validators and map_values).

    from zotrel.instrument import ZotrelInstrument
    z = ZotrelInstrument("TCPIP::127.0.0.1::5025::SOCKET")
    z.ch1_data = [0, 5, 5, 0]
    z.burst_count = 3
    z.trigger_source = "bus"
    z.init(); z.trigger(); z.wait()
    print(z.run_state)            # RunState(state='IDLE', cycles=3, runs=1)

A property set asks `SYST:ERR?` after it and raises ScpiError for what the instrument
refused (check_set_errors); a method sends its command and `SYST:ERR?` in one message.
"""
from pymeasure.instruments import Instrument
from pymeasure.instruments.validators import strict_discrete_set, strict_range

from . import answers as a
from .answers import ScpiError


def _table(values, allowed):
    """A validator: 1 to 140 whole numbers (the instrument judges their ranges)."""
    ints = [a.whole(v, -2**31, 2**31 - 1, "entry") for v in values]
    if not 1 <= len(ints) <= 140:
        raise ValueError("a channel takes 1 to 140 values, not %d" % len(ints))
    return ints


def _count(value, allowed):
    """A validator: a burst count 1..2147483647, or math.inf / None / "INF" for endless."""
    return a.count_parameter(value, 1, 2147483647)


def _join(values):
    return ",".join(map(str, values))


_SOURCES = {"immediate": "IMM", "bus": "BUS", "dcd": "DCD", "cts": "CTS", "dsr": "DSR", "ri": "RI",
            "gpio": "GPIO", "timer": "TIM"}
_SLOPES = {"positive": "POS", "negative": "NEG", "either": "EITH"}
_SWITCH = {True: 1, False: 0}


def _channel_data(n):
    return Instrument.control(
        "CH%d:DATA?" % n, "CH%d:DATA %%s" % n,
        """The 140 entries of channel %d as ints, in the data file's encoding (entry 0 the
        start delay, then lengths, 0 or -k a REPT mark); set 1 to 140 of them, the others keep
        theirs.""" % n,
        validator=_table, set_process=_join, cast=int, check_set_errors=True)


class ZotrelInstrument(Instrument):
    """ZOTREL at a VISA resource name or on a PyMeasure adapter."""

    def __init__(self, adapter, name="ZOTREL", **kwargs):
        kwargs.setdefault("read_termination", "\n")
        kwargs.setdefault("write_termination", "\n")
        kwargs.setdefault("timeout", 10000)
        super().__init__(adapter, name, includeSCPI=False, **kwargs)
        connection = getattr(self.adapter, "connection", None)
        if connection is not None:   # an adapter made elsewhere: the instrument's terminations
            connection.read_termination = "\n"
            connection.write_termination = "\n"

    # ---- the common commands (the base class's would not query: its SCPI set is off)
    @property
    def id(self):
        """`*IDN?`: ``ZOTREL,ZOTREL,0,<version>``."""
        return self.ask("*IDN?").strip()

    status = Instrument.measurement("*STB?", """The status byte (`*STB?`).""", cast=int)
    complete = Instrument.measurement("*OPC?", """`*OPC?`: 1 once earlier commands have
        taken effect and a counted run they started has ended.""", cast=int)
    event_status = Instrument.measurement("*ESR?", """The event status register, read and
        cleared (`*ESR?`).""", cast=int)

    # ---- the table
    multiplier = Instrument.control(
        "MULT?", "MULT %d", """The clock multiplier, 1..9999.""",
        validator=strict_discrete_set, values=range(1, 10000), cast=int, check_set_errors=True)
    ch1_data = _channel_data(1)
    ch2_data = _channel_data(2)

    def entry(self, ch, e):
        """Entry e (0..139) of channel ch (`CH<n>:ENTR?`)."""
        return int(self._query("CH%d:ENTR? %d" % (a.channel(ch), e)))

    def set_entry(self, ch, e, value):
        """Sets entry e of channel ch (`CH<n>:ENTR`)."""
        self._command("CH%d:ENTR %d,%d" % (a.channel(ch), e, a.whole(value, -2**31, 2**31 - 1, "entry")))

    def phase_time(self, ch, e):
        """Entry e's time in seconds (`CH<n>:TIME?`)."""
        return float(self._query("CH%d:TIME? %d" % (a.channel(ch), e)))

    def set_phase_time(self, ch, e, seconds):
        """Sets entry e to the length nearest that many seconds (`CH<n>:TIME`)."""
        self._command("CH%d:TIME %d,%s" % (a.channel(ch), e, a.seconds(seconds)))

    def restart(self):
        """The output cycle starts again from its beginning (`REST`)."""
        self._command("REST")

    def key(self, name):
        """One key press, named as in the key script (`KEY`)."""
        self._command("KEY %s" % name)

    def load(self, name):
        """Loads a data file of ZOTREL's working directory (`MMEM:LOAD`)."""
        self._command("MMEM:LOAD %s" % a.quote(name))

    def store(self, name):
        """Stores the table in a data file of ZOTREL's working directory (`MMEM:STOR`)."""
        self._command("MMEM:STOR %s" % a.quote(name))

    # ---- runs
    burst_count = Instrument.control(
        "BURS:COUN?", "BURS:COUN %s", """Cycles per run, 1..2147483647, or math.inf for
        endless (set with math.inf, None or "INF").""",
        validator=_count, cast=str, get_process=a.count_answer, check_set_errors=True)
    burst_enabled = Instrument.control(
        "BURS:STAT?", "BURS:STAT %d", """False: every run endless whatever the count.""",
        validator=strict_discrete_set, values=_SWITCH, map_values=True, cast=int, check_set_errors=True)
    trigger_source = Instrument.control(
        "TRIG:SOUR?", "TRIG:SOUR %s", """What starts an armed run: "immediate", "bus"
        (trigger()), "dcd", "cts", "dsr", "ri", "gpio" (an edge of that input), "timer".""",
        validator=strict_discrete_set, values=_SOURCES, map_values=True, cast=str, check_set_errors=True)
    trigger_slope = Instrument.control(
        "TRIG:SLOP?", "TRIG:SLOP %s", """Which edge counts: "positive", "negative", "either".""",
        validator=strict_discrete_set, values=_SLOPES, map_values=True, cast=str, check_set_errors=True)
    trigger_delay = Instrument.control(
        "TRIG:DEL?", "TRIG:DEL %s", """Seconds from a trigger to its run's start, 0..1000.""",
        validator=strict_range, values=[0, 1000], set_process=a.seconds, check_set_errors=True)
    trigger_timer = Instrument.control(
        "TRIG:TIM?", "TRIG:TIM %s", """With the source "timer": a run every this many seconds,
        counted from init() (a run's length and a tick .. 1000 s; a counted run only).""",
        validator=strict_range, values=[0, 1000], set_process=a.seconds, check_set_errors=True)
    continuous = Instrument.control(
        "INIT:CONT?", "INIT:CONT %d", """True: armed again after every run.""",
        validator=strict_discrete_set, values=_SWITCH, map_values=True, cast=int, check_set_errors=True)
    output_enabled = Instrument.control(
        "OUTP?", "OUTP %d", """False: the lines at the idle levels whatever the run state.""",
        validator=strict_discrete_set, values=_SWITCH, map_values=True, cast=int, check_set_errors=True)
    run_state = Instrument.measurement(
        "RUN?", """The run state as RunState(state, cycles, runs).""",
        cast=str, get_process=lambda v: a.run_state(_join(v)))

    def init(self):
        """Arms a run (`INIT`)."""
        self._command("INIT")

    def abort(self):
        """Ends a run or an arming at once (`ABOR`)."""
        self._command("ABOR")

    def trigger(self):
        """The trigger, when the source is "bus" (`*TRG`; otherwise ScpiError -211)."""
        self._command("*TRG")

    def wait(self):
        """Returns once every earlier command has taken effect and a counted run they started
        or armed has ended (`*OPC?`)."""
        self._query("*OPC?")

    def shutdown(self):
        """Ends a run, the lines at the idle levels."""
        self.write("ABOR")
        super().shutdown()

    # ---- what the instrument shows
    period = Instrument.measurement("TIM:PER?", """The tick period in seconds.""", cast=float)
    lines = Instrument.measurement(
        "LIN?", """The lines now as Lines(printer, rts, dtr).""", cast=str, get_process=lambda v: a.lines(_join(v)))
    summary = Instrument.measurement(
        "SUMM?", """The timing summary as Summary(total, cycle_ticks, cycle_time [s], ch1, ch2).""",
        cast=str, get_process=lambda v: a.summary(_join(v)))
    timer = Instrument.measurement(
        "TIM?", """The timer's figures as TimerFigures(period [s], ticks, late, lost,
        p99_lateness [s]).""", cast=str, get_process=lambda v: a.timer_figures(_join(v)))

    # ---- errors
    @property
    def errors(self):
        """Takes every entry of the error queue, oldest first, as ErrorEntry(code, text)."""
        taken = []
        for _ in range(32):
            e = a.parse_error(self.ask("SYST:ERR?").strip())
            if e.code == 0:
                break
            taken.append(e)
        return taken

    def check_errors(self):
        """Raises ScpiError when errors are queued; [] otherwise."""
        taken = self.errors
        if taken:
            raise ScpiError(taken)
        return []

    def _command(self, message):
        self._query(message)

    def _query(self, message):
        parts = a.split_answers(self.ask(message + ";SYST:ERR?").strip())
        error = a.parse_error(parts[-1])
        if error.code != 0:
            raise ScpiError([error] + self.errors, message)
        return ";".join(parts[:-1])
