"""LXI LAN event messages from Python, for a host that is no instrument: the datagram a ZOTREL
(or any LXI instrument) with `ZOTREL_LAN` takes as a trigger.

    from zotrel import lan
    lan.send("LAN0", lan.now_ns() + 50_000_000)     # every armed ZOTREL starts 50 ms from now

The layout (big-endian): "LXI", domain (1), event id NUL-padded (16), sequence (4), the
timestamp's seconds (low 32 bits, 4), nanoseconds (4), fractional nanoseconds (2), epoch (the
seconds' upper 16 bits, 2), flags (2), then the data fields, here none: two zero bytes.
"""
import itertools
import socket
import struct
import time

GROUP = "224.0.23.159"
PORT = 5044
RETRANSMISSION = 2   # the flag a repeat carries

_sequence = itertools.count(int(time.time()) & 0xFFFF)


def now_ns(clock="realtime"):
    """The clock an instrument's `ZOTREL_CLOCK` names (realtime or tai), int ns."""
    return time.clock_gettime_ns(time.CLOCK_TAI if clock == "tai" else time.CLOCK_REALTIME)


def message(event_id, ns, sequence, domain=0, flags=0):
    """The bytes of one event message stamped ns (int ns since 1970)."""
    name = event_id.encode("ascii")
    if not 1 <= len(name) <= 16:
        raise ValueError("a LAN event id is 1 to 16 characters: %r" % event_id)
    seconds, nanos = divmod(int(ns), 10**9)
    return (b"LXI" + bytes([domain]) + name.ljust(16, b"\0") +
            struct.pack(">IIIHHH", sequence & 0xFFFFFFFF, seconds & 0xFFFFFFFF, nanos, 0, (seconds >> 32) & 0xFFFF,
                        flags) + b"\0\0")


def send(event_id, ns, domain=0, copies=3, group=GROUP, port=PORT, interface=None):
    """Sends the event stamped ns to the group, copies times under one sequence (a datagram
    may be lost; a receiver takes the copies as one); the sequence used."""
    sequence = next(_sequence)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
        if interface:
            s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(interface))
        for copy in range(copies):
            s.sendto(message(event_id, ns, sequence, domain, RETRANSMISSION if copy else 0), (group, port))
    finally:
        s.close()
    return sequence
