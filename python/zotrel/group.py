"""Several ZOTRELs started together, on one LAN event or at one instant of their clocks.

    import zotrel
    from zotrel.group import Group
    g = Group([zotrel.Zotrel("TCPIP::10.0.0.%d::5025::SOCKET" % k) for k in (1, 2, 3)])
    g.run_on_event("LAN0", delay=0.05, count=3)   # armed, one event 50 ms ahead, all waited for
    at = g.run_at(delay=0.5, count=3)             # armed for one instant 0.5 s from now

Each instrument needs `ZOTREL_LAN` for events; the clocks they read are kept together by
ptp4l/phc2sys (the README says how). The event goes from a leader's `LAN:SEND` when the group
has one, otherwise from this host (zotrel.lan).
"""
from . import lan


class Group:
    """instruments: zotrel.Zotrel objects; leader: one more (or one of them) that sends the
    events with LAN:SEND; none: this host sends them."""

    def __init__(self, instruments, leader=None):
        self.instruments = list(instruments)
        if not self.instruments:
            raise ValueError("a group of no instruments")
        self.leader = leader

    def _arm(self, source, count, setting):
        for z in self.instruments:
            z.abort()
            if count is not None:
                z.burst_count = count
            z.trigger_source = source
            setting(z)
        for z in self.instruments:
            z.init()

    def arm_for_event(self, event_id="LAN0", count=None):
        """Each armed for the LAN event event_id (count cycles a run when given)."""
        self._arm("LAN", count, lambda z: setattr(z, "lan_event", event_id))

    def arm_for_instant(self, ns, count=None):
        """Each armed to start at ns (int ns on their clocks)."""
        self._arm("TIME", count, lambda z: setattr(z, "trigger_time", ns))

    def send(self, event_id="LAN0", delay=0.05):
        """The event stamped now + delay s: from the leader, or from this host (its clock
        read for the stamp). The stamp (int ns), when this host sent it; None from a leader."""
        if self.leader is not None:
            self.leader.lan_send(event_id, delay)
            return None
        at = lan.now_ns() + int(round(delay * 1e9))
        lan.send(event_id, at)
        return at

    def wait(self, timeout=60.0):
        """Until every instrument's counted run has ended (`*OPC?` on each); True when all said so."""
        return all([z.wait(timeout) for z in self.instruments])

    def run_on_event(self, event_id="LAN0", delay=0.05, count=1, timeout=60.0):
        """Armed, one event delay s ahead, every run waited for; the stamp as send() gives it."""
        self.arm_for_event(event_id, count)
        at = self.send(event_id, delay)
        if not self.wait(timeout):
            raise RuntimeError("not every instrument ended its run")
        return at

    def run_at(self, delay=0.5, count=1, timeout=60.0, ns=None):
        """Armed for one instant (ns, or the first instrument's clock + delay s), every run
        waited for; the instant."""
        if ns is None:
            ns = self.instruments[0].clock_now() + int(round(delay * 1e9))
        self.arm_for_instant(ns, count)
        if not self.wait(timeout):
            raise RuntimeError("not every instrument ended its run")
        return ns
