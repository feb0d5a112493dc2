"""Drivers for ZOTREL's remote interface (SCPI over a socket or VXI-11).

``zotrel.Zotrel`` is a plain class over PyVISA; ``zotrel.instrument.ZotrelInstrument`` is a
PyMeasure instrument (imported on its own, so that this package needs only PyVISA);
``zotrel.Group`` starts several together on a LAN event or at an instant (``zotrel.lan`` sends
the LXI event messages)."""
from .answers import (ClockState, ErrorEntry, Identity, Lines, RunState, ScpiError, Summary, TimerFigures,
                      TRIGGER_SLOPES, TRIGGER_SOURCES)
from .group import Group
from .visa import Zotrel

__all__ = ["Zotrel", "Group", "ClockState", "ScpiError", "ErrorEntry", "Identity", "Lines", "RunState", "Summary",
           "TimerFigures", "TRIGGER_SOURCES", "TRIGGER_SLOPES"]
