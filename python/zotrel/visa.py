"""ZOTREL over PyVISA: one method or property per remote command, in seconds and Python types.

    import zotrel
    z = zotrel.Zotrel("TCPIP::127.0.0.1::5025::SOCKET")
    z.set_data(1, [0, 5, 5, 0])
    z.burst_count = 3
    z.trigger_source = "BUS"
    z.init(); z.trigger(); z.wait()
    print(z.run_state())          # RunState(state='IDLE', cycles=3, runs=1)

Every message that changes something goes with `SYST:ERR?` in the same line, so that an
error it queued raises ScpiError at once, for the price of the one round trip; with
``check=False`` nothing is asked after a command and check_errors() raises what is queued.
"""
from . import answers as a
from .answers import ScpiError


class Zotrel:
    """A ZOTREL at a VISA resource name (``TCPIP::host::5025::SOCKET``, ``TCPIP::host::INSTR``)
    or an open PyVISA resource; rm is the ResourceManager to open the name with (the default
    one when None). timeout is in seconds."""

    def __init__(self, resource, rm=None, timeout=10.0, check=True):
        self._owned = isinstance(resource, str)
        if self._owned:
            if rm is None:
                import pyvisa
                rm = pyvisa.ResourceManager()
            resource = rm.open_resource(resource)
        self.resource = resource
        resource.read_termination = "\n"
        resource.write_termination = "\n"
        self.timeout = timeout
        self.check = check

    # ---- the connection
    @property
    def timeout(self):
        """How long a read waits, in seconds."""
        return self.resource.timeout / 1000.0

    @timeout.setter
    def timeout(self, t):
        self.resource.timeout = max(1, int(round(float(t) * 1000)))

    def close(self):
        """Closes the resource if this object opened it."""
        if self._owned:
            self.resource.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # ---- messages
    def write(self, message):
        """Sends a message with no query; raises ScpiError for an error it queued."""
        if not self.check:
            self.resource.write(message)
            return
        self._answers(message)

    def query(self, message):
        """Sends a message with queries and gives their answers as one string, joined by `;` as
        the instrument joined them; raises ScpiError for an error it queued."""
        if not self.check:
            return self.resource.query(message)
        return ";".join(self._answers(message))

    def _answers(self, message):
        parts = a.split_answers(self.resource.query(message + ";SYST:ERR?"))
        error = a.parse_error(parts[-1])
        if error.code != 0:
            raise ScpiError([error] + self.errors(), message)
        return parts[:-1]

    def errors(self):
        """Takes every entry of the error queue, oldest first; [] when it is empty."""
        taken = []
        for _ in range(32):   # the queue holds 16
            e = a.parse_error(self.resource.query("SYST:ERR?"))
            if e.code == 0:
                break
            taken.append(e)
        return taken

    def check_errors(self):
        """Raises ScpiError when errors are queued (taking them all)."""
        taken = self.errors()
        if taken:
            raise ScpiError(taken)

    def error_count(self):
        """`SYST:ERR:COUN?`: how many errors are queued."""
        return int(self.query("SYST:ERR:COUN?"))

    # ---- identity and common commands
    def idn(self):
        """`*IDN?` as the instrument answers it: ``ZOTREL,ZOTREL,0,<version>``."""
        return self.query("*IDN?")

    def identity(self):
        """`*IDN?` as (manufacturer, model, serial, version)."""
        return a.identity(self.idn())

    def version(self):
        """`SYST:VERS?`: the SCPI version, ``1999.0``."""
        return self.query("SYST:VERS?")

    def reset(self):
        """`*RST`: the start table, multiplier 1, every run setting as at a plain start."""
        self.write("*RST")

    def clear(self):
        """`*CLS`: empties the error queue and the event registers."""
        self.write("*CLS")

    def wait(self, timeout=None):
        """`*OPC?`: returns once every earlier command has taken effect and a counted run they
        started or armed has ended; timeout (seconds) for this wait alone."""
        if timeout is None:
            return self.query("*OPC?") == "1"
        kept = self.timeout
        self.timeout = timeout
        try:
            return self.query("*OPC?") == "1"
        finally:
            self.timeout = kept

    def status_byte(self):
        """`*STB?`: the status byte (not cleared by reading)."""
        return int(self.query("*STB?"))

    def event_status(self):
        """`*ESR?`: the event status register, read and cleared."""
        return int(self.query("*ESR?"))

    def self_test(self):
        """`*TST?`: 0 when the timer and every output line and recording work."""
        return int(self.query("*TST?"))

    def options(self):
        """`*OPT?`: the outputs and endpoints in use, as a list ([] for `0`)."""
        answer = self.query("*OPT?")
        return [] if answer.strip() == "0" else [o.strip() for o in answer.split(",")]

    # ---- the table
    @property
    def multiplier(self):
        """`MULT`: the clock multiplier, 1..9999."""
        return int(self.query("MULT?"))

    @multiplier.setter
    def multiplier(self, m):
        self.write("MULT %d" % a.whole(m, -2**31, 2**31 - 1, "multiplier"))

    def entry(self, ch, e):
        """`CH<ch>:ENTR? <e>`: entry e (0..139) of channel ch, in the data file's encoding."""
        return int(self.query("CH%d:ENTR? %d" % (a.channel(ch), e)))

    def set_entry(self, ch, e, v):
        """`CH<ch>:ENTR <e>,<v>`."""
        self.write("CH%d:ENTR %d,%d" % (a.channel(ch), e, a.whole(v, -2**31, 2**31 - 1, "entry")))

    def data(self, ch):
        """`CH<ch>:DATA?`: the 140 entries of channel ch as ints."""
        return a.values(self.query("CH%d:DATA?" % a.channel(ch)))

    def set_data(self, ch, values):
        """`CH<ch>:DATA`: entries 0, 1, 2 ... from values (1 to 140 ints); the others keep
        theirs. One bad value and nothing changes."""
        ints = [a.whole(v, -2**31, 2**31 - 1, "entry") for v in values]
        if not ints:
            raise ValueError("DATA needs at least one value")
        self.write("CH%d:DATA %s" % (a.channel(ch), ",".join(map(str, ints))))

    def phase_time(self, ch, e):
        """`CH<ch>:TIME? <e>`: entry e's time in seconds (length x multiplier x period)."""
        return float(self.query("CH%d:TIME? %d" % (a.channel(ch), e)))

    def set_phase_time(self, ch, e, t):
        """`CH<ch>:TIME <e>,<t>`: entry e set to the length nearest t seconds."""
        self.write("CH%d:TIME %d,%s" % (a.channel(ch), e, a.seconds(t)))

    def restart(self):
        """`REST`: the output cycle starts again from its beginning."""
        self.write("REST")

    def key(self, name):
        """`KEY <name>`: one key press, named as in the key script (``S-PageUp``, ``F10``)."""
        self.write("KEY %s" % name)

    def load(self, name):
        """`MMEM:LOAD`: a data file of ZOTREL's working directory."""
        self.write("MMEM:LOAD %s" % a.quote(name))

    def store(self, name):
        """`MMEM:STOR`: the table into a data file of ZOTREL's working directory."""
        self.write("MMEM:STOR %s" % a.quote(name))

    # ---- runs
    @property
    def burst_count(self):
        """`BURS:COUN`: cycles per run, an int, or math.inf for endless (set with math.inf,
        None or "INF")."""
        return a.count_answer(self.query("BURS:COUN?"))

    @burst_count.setter
    def burst_count(self, n):
        self.write("BURS:COUN %s" % a.count_parameter(n))

    @property
    def burst_enabled(self):
        """`BURS:STAT`: False makes every run endless whatever the count."""
        return a.switch(self.query("BURS:STAT?"))

    @burst_enabled.setter
    def burst_enabled(self, on):
        self.write("BURS:STAT %s" % ("ON" if on else "OFF"))

    @property
    def trigger_source(self):
        """`TRIG:SOUR`: IMM, BUS, DCD, CTS, DSR, RI, GPIO, TIM, TIME or LAN (long forms accepted)."""
        return self.query("TRIG:SOUR?")

    @trigger_source.setter
    def trigger_source(self, source):
        self.write("TRIG:SOUR %s" % a.choice(source, a.TRIGGER_SOURCES, "trigger source"))

    @property
    def trigger_slope(self):
        """`TRIG:SLOP`: POS, NEG or EITH."""
        return self.query("TRIG:SLOP?")

    @trigger_slope.setter
    def trigger_slope(self, slope):
        self.write("TRIG:SLOP %s" % a.choice(slope, a.TRIGGER_SLOPES, "trigger slope"))

    @property
    def trigger_delay(self):
        """`TRIG:DEL`: seconds from a trigger to its run's start (0..1000)."""
        return float(self.query("TRIG:DEL?"))

    @trigger_delay.setter
    def trigger_delay(self, t):
        self.write("TRIG:DEL %s" % a.seconds(t))

    @property
    def trigger_timer(self):
        """`TRIG:TIM`: with the source TIM, a run every this many seconds from init()."""
        return float(self.query("TRIG:TIM?"))

    @trigger_timer.setter
    def trigger_timer(self, t):
        self.write("TRIG:TIM %s" % a.seconds(t))

    @property
    def continuous(self):
        """`INIT:CONT`: armed again after every run."""
        return a.switch(self.query("INIT:CONT?"))

    @continuous.setter
    def continuous(self, on):
        self.write("INIT:CONT %s" % ("ON" if on else "OFF"))

    @property
    def output(self):
        """`OUTP`: False holds the lines at the idle levels whatever the run state."""
        return a.switch(self.query("OUTP?"))

    @output.setter
    def output(self, on):
        self.write("OUTP %s" % ("ON" if on else "OFF"))

    def init(self):
        """`INIT`: arms a run (with the source IMM it starts at once)."""
        self.write("INIT")

    def abort(self):
        """`ABOR`: ends a run or an arming at once, the lines at the idle levels."""
        self.write("ABOR")

    def trigger(self):
        """`*TRG`: starts the armed run when the source is BUS (otherwise ScpiError -211)."""
        self.write("*TRG")

    def run_state(self):
        """`RUN?` as RunState(state, cycles, runs)."""
        return a.run_state(self.query("RUN?"))

    # ---- one timeline: absolute-time runs and LAN events
    def clock_now(self):
        """`SYST:TIME?`: the instrument's clock now, int ns since 1970 (UTC, or TAI)."""
        return a.instant_answer(self.query("SYST:TIME?"))

    def clock_state(self):
        """`SYST:CLOC?` as ClockState(clock, synchronised, error [s])."""
        return a.clock_state(self.query("SYST:CLOC?"))

    @property
    def trigger_time(self):
        """`TRIG:TIME`: with the source TIME, the instant (int ns) an armed run starts at."""
        return a.instant_answer(self.query("TRIG:TIME?"))

    @trigger_time.setter
    def trigger_time(self, ns):
        self.write("TRIG:TIME %s" % a.instant(ns))

    @property
    def lan_event(self):
        """`TRIG:LAN:EVEN`: with the source LAN, the event id that starts an armed run."""
        return a.split_answers(self.query("TRIG:LAN:EVEN?"))[0].strip('"')

    @lan_event.setter
    def lan_event(self, event_id):
        self.write("TRIG:LAN:EVEN %s" % a.event_id(event_id))

    def lan_send(self, event_id, delay=0.0):
        """`LAN:SEND`: the instrument sends the LAN event stamped with its clock + delay s."""
        self.write("LAN:SEND %s,%s" % (a.event_id(event_id), a.seconds(delay)))

    @property
    def lan_run(self):
        """`LAN:RUN`: the event sent at each run start ("" none)."""
        return self.query("LAN:RUN?").strip('"')

    @lan_run.setter
    def lan_run(self, event_id):
        self.write("LAN:RUN %s" % (a.event_id(event_id) if event_id else '""'))

    # ---- what the instrument shows
    @property
    def period(self):
        """`TIM:PER?`: the tick period the timer achieves, in seconds."""
        return float(self.query("TIM:PER?"))

    def lines(self):
        """`LIN?` as Lines(printer, rts, dtr)."""
        return a.lines(self.query("LIN?"))

    def summary(self):
        """`SUMM?` as Summary(total, cycle_ticks, cycle_time [s], ch1, ch2)."""
        return a.summary(self.query("SUMM?"))

    def timer(self):
        """`TIM?` as TimerFigures(period [s], ticks, late, lost, p99_lateness [s])."""
        return a.timer_figures(self.query("TIM?"))

    # ---- the front panel
    def lock_panel(self):
        """`SYST:RWL`: the keys that change the table or quit do nothing until unlock_panel()
        or until this connection ends."""
        self.write("SYST:RWL")

    def unlock_panel(self):
        """`SYST:LOC`."""
        self.write("SYST:LOC")
